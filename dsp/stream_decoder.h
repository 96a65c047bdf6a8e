#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw_decoder.h"
#include "spin_history.h"

namespace quorix::dsp {

// A word decided by the stream decoder, with its characters; times count from the stream's
// start.
struct StreamedWord {
    std::string text;
    double startSeconds = 0;
    double endSeconds = 0;
    std::vector<DecodedCharacter> characters;
    // Handed over in part, a long word still going on: its rest follows as words that go on
    // from it.
    bool open = false;
    bool goesOnFromTheLast = false;  // the rest of the word handed over before it
};

// What the stream decoder does now: looks for a keyed signal (at the start, after the tone or
// speed was chosen, or after it let one go), reads one, or has lost the one it read.
enum class StreamHold { Searching, Locked, Lost };

// What the stream decoder found in its latest stretch, for a receiver's display.
struct StreamLock {
    bool signalFound = false;
    StreamHold hold = StreamHold::Searching;
    double toneHz = 0;
    double wpm = 0;
    double snrDb = 0;
    std::vector<double> otherSignalsHz;  // kept clear of while following the tone
};

// Decodes Morse from samples that arrive in blocks of any size, as a live receiver gives them.
// The newest stretch of audio (at 8 kHz) is decoded again every hop with the same steps as a
// recording, and each word is handed over once it ends a fixed lag before the newest sample,
// so that what follows it has been heard too, and two stretches in a row read it alike. Memory
// stays that of one stretch however long the stream; a gap in the audio is only a gap.
class StreamDecoder {
  public:
    using WordSink = std::function<void(const StreamedWord&)>;

    StreamDecoder(int sampleRate, CwDecoderSettings settings, WordSink sink);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    void Feed(std::span<const float> samples);
    // The operator's choice of tone: the decoder starts from it and follows it as it drifts;
    // none, and the whole band is searched. What was handed over stays handed over.
    void Follow(std::optional<double> toneHz);
    // The speed to read at; none, and it is measured from the keying.
    void ReadAt(std::optional<double> wpm);
    // The end of the stream: every word left is decided.
    void Finish();

    double seconds() const { return static_cast<double>(received_) / inputRate_; }
    const StreamLock& lock() const { return lock_; }

  private:
    class Resampler;
    void DecideHop();
    // Decides the words that end `lagSeconds` before the stretch's end; false where the
    // stretch holds no keyed signal.
    bool DecodeStretch(double lagSeconds);
    CwDecoding DecodeAtTheSpeedFollowed(SampleSource& source);
    void FollowTheSignal(const CwDecoding& decoding, bool readALine);
    void ChooseTheReading(const CwDecoding& decoding, bool readALine);
    void SearchAfresh();
    void LetGoOfTheTone();

    // A word as a stretch read it, its start in the stream's time.
    struct ReadWord {
        std::string text;
        double startSeconds = 0;
    };

    CwDecoderSettings settings_;
    WordSink sink_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> stretch_;
    int inputRate_;
    double stretchStart_ = 0;   // seconds of the stream at the stretch's first sample
    std::size_t received_ = 0;  // samples of the input
    std::size_t sinceDecoded_ = 0;
    double handedOverUntil_ = -1;
    std::vector<ReadWord> lastRead_;  // by the stretch before
    int stretchesWaited_ = 0;         // by the word next handed over
    int stretchesWithoutALine_ = 0;   // keyed, in a row
    int decodings_ = 0;
    std::optional<double> hintHz_;
    double hintHalfWidthHz_ = 0;
    double searchHalfWidthHz_ = 0;  // about a tone given before the start
    int hopsWithoutALine_ = 0;
    bool heardASignal_ = false;
    bool lastSignalReadALine_ = false;
    bool speedReadALine_ = false;
    int looksAtTheSpeed_ = 0;  // keyed stretches read since the speed was first measured
    int stretchesWithoutSignal_ = 0;
    int hopsSinceLooked_ = 0;  // the hops the stretch has grown by since it was decoded
    StreamLock lock_;
    SpinHistory spin_;  // on the tone followed
};

}  // namespace quorix::dsp
