#include "stream_decoder.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorix::dsp {
namespace {

// The stretch is kept at this rate: the tone lies below 3,000 Hz.
constexpr int kStretchRate = 8000;
// A stretch long enough for the speed, the noise floor and the tone; a hop between decodings;
// and the lag after which a word is decided, long enough for the slots after it to be weighed.
constexpr double kStretchSeconds = 30;
constexpr double kHopSeconds = 1;
constexpr double kLagSeconds = 2;
// Keyed stretches in a row that read no whole line (a line cut by the stretch's start is
// common) before the keying's own timing is tried as well, which timing jitter needs.
constexpr int kStretchesBeforeOwnTimingTried = 2;
// A stretch may read a word otherwise than the one before (a gap near its ends taken for a
// word gap, a digit misread): a word is handed over once two stretches in a row decide it the
// same, or at the latest after it waited this many stretches. A reading on the slots of
// textbook keying, a label or a line's digits every one read surely, is steady enough to go at
// once, which keeps a frame's row a second sooner.
constexpr int kMostStretchesWaited = 3;
// A word still open that began this near the start of a sliding stretch is decided in part.
constexpr double kSlippingWordSeconds = 8;
// Of a stretch with no keyed signal only the end is kept, where one may be beginning: a long
// run of noise before a pass would draw the tone's track away from where the beacon comes up.
// A weak signal is not always found in every stretch that holds it, though, and cutting that
// back would lose a line: until a signal has been found, and after a stretch that read a line,
// this many stretches in a row must hold none.
constexpr double kNoiseKeptSeconds = 8;
constexpr int kStretchesOfNoise = 3;
constexpr int kHopsBetweenLooksAtNoise = 6;
constexpr double kNothingDecided = std::numeric_limits<double>::infinity();  // a lag
// Nothing is decided from a stretch shorter than this, at the start or after noise cut one
// back: a shorter stretch tells the speed and the noise too roughly.
constexpr double kShortestStretchSeconds = 20;
// A word decided from an earlier stretch may start this many dots later in a new one.
constexpr double kStartToleranceDots = 3;
// A character at least this far after what was handed over is new.
constexpr double kFreshCharacterDots = 1;
constexpr float kStopBandDb = 60;
constexpr int kSpeedMeasuredEvery = 15;  // looks
// How far the speed measured from one stretch may be off the speed followed.
constexpr double kRoughSpeedShare = 0.12;
// A minute without a line read on the tone followed lets it go.
constexpr int kHopsBeforeLetGo = 60;
// The tone followed is looked for this near where the last stretch left it.
constexpr double kFollowedToneHalfWidthHz = 40;
// A tone chosen by a click on a waterfall: within a few pixels of the trace.
constexpr double kChosenToneHalfWidthHz = 60;

// Every character of the word read with a clear lead over the runner-up.
bool ReadSurely(const DecodedWord& word) {
    return std::all_of(word.characters.begin(), word.characters.end(),
                       [](const DecodedCharacter* c) { return c->ReadSurely(); });
}

// A label of the layout, or digits read among a labelled line's.
bool ReadsAsTheBeacon(const DecodedWord& word, std::span<const LabelledLine> lines) {
    return IsLabel(word.text, lines) ||
           std::any_of(word.characters.begin(), word.characters.end(),
                       [](const DecodedCharacter* c) { return c->lattice.beaconLine >= 0; });
}

}  // namespace

// Brings the samples to the stretch's rate (liquid-dsp's multi-stage resampler).
class StreamDecoder::Resampler {
  public:
    explicit Resampler(int rate)
        : ratio_(static_cast<float>(kStretchRate) / static_cast<float>(rate)),
          resampler_(rate > kStretchRate ? msresamp_rrrf_create(ratio_, kStopBandDb) : nullptr) {}
    ~Resampler() {
        if (resampler_) {
            msresamp_rrrf_destroy(resampler_);
        }
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    int rate(int input) const { return resampler_ ? kStretchRate : input; }
    void Append(std::span<const float> in, std::vector<float>& out) {
        if (!resampler_) {
            out.insert(out.end(), in.begin(), in.end());
            return;
        }
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(static_cast<float>(in.size()) * ratio_) + 16);
        unsigned written = 0;
        msresamp_rrrf_execute(resampler_, const_cast<float*>(in.data()),
                              static_cast<unsigned>(in.size()), out.data() + start, &written);
        out.resize(start + written);
    }

  private:
    float ratio_;
    msresamp_rrrf resampler_;
};

StreamDecoder::StreamDecoder(int sampleRate, CwDecoderSettings settings, WordSink sink)
    : settings_(std::move(settings)),
      sink_(std::move(sink)),
      resampler_(std::make_unique<Resampler>(sampleRate)),
      inputRate_(sampleRate) {
    settings_.openEnd = true;  // until the stream ends
    settings_.ownTiming = OwnTiming::WhereNeeded;
    hintHz_ = settings_.toneHz;
    hintHalfWidthHz_ = settings_.toneHalfWidthHz;
    searchHalfWidthHz_ = settings_.toneHalfWidthHz;
    settings_.progress = {};
}

void StreamDecoder::Follow(std::optional<double> toneHz) {
    hintHz_ = toneHz;
    hintHalfWidthHz_ = toneHz ? kChosenToneHalfWidthHz : searchHalfWidthHz_;
    SearchAfresh();
}

void StreamDecoder::ReadAt(std::optional<double> wpm) {
    settings_.wpm = wpm;
    SearchAfresh();
}

// The tone and the timing followed are let go: the next stretch is searched from the hint.
void StreamDecoder::LetGoOfTheTone() {
    settings_.keyedIsEnough = false;
    settings_.toneHz = hintHz_;
    settings_.toneHalfWidthHz = hintHalfWidthHz_;
    settings_.avoidHz.clear();
    settings_.carrierHz.clear();
    settings_.timingFollowed.reset();
    settings_.spinHz.reset();
    spin_.Clear();
}

// Whatever was locked onto is let go, and the next hop looks at the stretch again.
void StreamDecoder::SearchAfresh() {
    LetGoOfTheTone();
    settings_.knownDotSeconds.reset();
    settings_.ownTiming = OwnTiming::WhereNeeded;
    stretchesWithoutALine_ = 0;
    hopsWithoutALine_ = 0;
    lastSignalReadALine_ = false;
    speedReadALine_ = false;
    looksAtTheSpeed_ = 0;
    stretchesWithoutSignal_ = 0;
    heardASignal_ = false;
    lock_ = {};
}

StreamDecoder::~StreamDecoder() = default;

// The decisions fall on a grid of the input's samples, a hop apart, wherever the blocks
// end: the same audio decodes the same however it arrives.
void StreamDecoder::Feed(std::span<const float> samples) {
    const auto hop = static_cast<std::size_t>(std::lround(kHopSeconds * inputRate_));
    while (!samples.empty()) {
        const std::size_t take = std::min(hop - sinceDecoded_, samples.size());
        resampler_->Append(samples.first(take), stretch_);
        samples = samples.subspan(take);
        received_ += take;
        sinceDecoded_ += take;
        if (sinceDecoded_ == hop) {
            sinceDecoded_ = 0;
            DecideHop();
        }
    }
}

void StreamDecoder::DecideHop() {
    if (seconds() < kShortestStretchSeconds) {
        return;
    }
    // While only noise is heard a stretch is looked at every few hops: a signal coming up is
    // found a few seconds later, but nothing is decided from a stretch cut back by noise
    // before it has grown long enough anyway.
    ++hopsSinceLooked_;
    if (stretchesWithoutSignal_ >= kStretchesOfNoise &&
        hopsSinceLooked_ < kHopsBetweenLooksAtNoise) {
        return;
    }
    const bool longEnough = static_cast<double>(stretch_.size()) / resampler_->rate(inputRate_) >=
                            kShortestStretchSeconds;
    const bool found = DecodeStretch(longEnough ? kLagSeconds : kNothingDecided);
    heardASignal_ = heardASignal_ || found;
    stretchesWithoutSignal_ = found ? 0 : stretchesWithoutSignal_ + 1;
    const bool noise = !found && (stretchesWithoutSignal_ >= kStretchesOfNoise ||
                                  (heardASignal_ && !lastSignalReadALine_));
    if (noise) {
        settings_.knownDotSeconds.reset();
        settings_.ownTiming = OwnTiming::WhereNeeded;
        stretchesWithoutALine_ = 0;
        speedReadALine_ = false;
        looksAtTheSpeed_ = 0;
    }
    const int rate = resampler_->rate(inputRate_);
    const auto keep =
        static_cast<std::size_t>((noise ? kNoiseKeptSeconds : kStretchSeconds) * rate);
    if (stretch_.size() > keep) {
        const std::size_t drop = stretch_.size() - keep;
        stretch_.erase(stretch_.begin(), stretch_.begin() + static_cast<std::ptrdiff_t>(drop));
        stretchStart_ += static_cast<double>(drop) / rate;
    }
    hopsSinceLooked_ = 0;
}

void StreamDecoder::Finish() {
    settings_.openEnd = false;
    DecodeStretch(0);
}

// Until a stretch reads a whole labelled line, every keyed signal is tried, as in a recording;
// then the decoder stays on that tone, and a stretch takes whatever keying it finds there, until
// no line has been read there for a while.
void StreamDecoder::FollowTheSignal(const CwDecoding& decoding, bool readALine) {
    if (readALine || (settings_.keyedIsEnough && decoding.signalFound)) {
        // The next stretch starts a hop later: the tone there, closely.
        settings_.keyedIsEnough = true;
        settings_.toneHz = decoding.track.At(kHopSeconds);
        settings_.toneHalfWidthHz = kFollowedToneHalfWidthHz;
        if (!decoding.passedOverHz.empty()) {
            // The other stations and carriers heard when locking: a carrier near the tone
            // followed stays notched out although the search no longer reaches it.
            settings_.avoidHz = decoding.passedOverHz;
            settings_.carrierHz = decoding.carrierHz;
        }
    }
    if (readALine) {
        hopsWithoutALine_ = 0;
    } else if (settings_.keyedIsEnough &&
               (hopsWithoutALine_ += hopsSinceLooked_) > kHopsBeforeLetGo) {
        LetGoOfTheTone();
        lock_.hold = StreamHold::Searching;
    }
}

// Keying that reads at its own timing is read so again, and its timing followed; keying that
// reads on the slots is read on them alone where it keeps the textbook's timing. Where the
// slots read no line for a few stretches, the keying's own timing is tried: timing jitter keeps
// the textbook's on average. A stretch that reads no whole line (a line cut by its start) does
// not tell which reading suits the keying.
void StreamDecoder::ChooseTheReading(const CwDecoding& decoding, bool readALine) {
    stretchesWithoutALine_ = readALine ? 0 : stretchesWithoutALine_ + 1;
    if (readALine && decoding.ownTiming) {
        settings_.ownTiming = OwnTiming::Followed;
        settings_.timingFollowed = decoding.timing;
    } else if (readALine) {
        settings_.ownTiming = OwnTiming::WhereNeeded;
        settings_.timingFollowed.reset();
    } else if (stretchesWithoutALine_ >= kStretchesBeforeOwnTimingTried &&
               settings_.ownTiming == OwnTiming::WhereNeeded) {
        settings_.ownTiming = OwnTiming::Tried;
    }
}

// The speed is measured afresh now and then; in between it is only followed. One stretch tells
// it more roughly than the stretches before: a fresh measure replaces the speed followed where
// it reads more, or where it is far off a speed that reads nothing (another signal, or none).
// Until the speed has read a line, or for as many looks as between fresh measures, it is
// measured afresh every time: a first measure from where the keying begins may be well off.
CwDecoding StreamDecoder::DecodeAtTheSpeedFollowed(SampleSource& source) {
    CwDecoding decoding = DecodeCw(source, settings_);
    const bool settled = speedReadALine_ || looksAtTheSpeed_ >= kSpeedMeasuredEvery;
    const bool measuredAgain = !settled || ++decodings_ % kSpeedMeasuredEvery == 0;
    if (!measuredAgain || !settings_.knownDotSeconds) {
        return decoding;
    }
    CwDecoderSettings afresh = settings_;
    afresh.knownDotSeconds.reset();
    CwDecoding measured = DecodeCw(source, afresh);
    const std::size_t followedReads = Likeness(decoding, settings_);
    const bool near = std::abs(measured.dotSeconds / decoding.dotSeconds - 1) <= kRoughSpeedShare;
    if (Likeness(measured, settings_) > followedReads || (followedReads == 0 && !near)) {
        return measured;
    }
    return decoding;
}

bool StreamDecoder::DecodeStretch(double lagSeconds) {
    const int rate = resampler_->rate(inputRate_);
    MemorySource source(stretch_, rate);
    const CwDecoding decoding = DecodeAtTheSpeedFollowed(source);
    const bool readALine = HoldsAWholeLine(decoding, settings_.lines);
    lock_.signalFound = decoding.signalFound;
    lock_.hold = decoding.signalFound ? StreamHold::Locked
                 : heardASignal_      ? StreamHold::Lost
                                      : StreamHold::Searching;
    // Keying taken only because it is on the tone followed, with no whole line in it (the
    // beacon gone, noise on its tone, a fade): only what reads as the beacon's lines is kept.
    const bool onlyTheBeacon = settings_.keyedIsEnough && !readALine && !settings_.lines.empty();
    FollowTheSignal(decoding, readALine);
    lock_.otherSignalsHz = settings_.avoidHz;
    if (decoding.signalFound) {
        // Keying of its own timing is measured afresh in every stretch.
        settings_.knownDotSeconds =
            decoding.ownTiming ? std::nullopt : std::optional<double>(decoding.dotSeconds);
        ChooseTheReading(decoding, readALine);
        lastSignalReadALine_ = readALine;
        speedReadALine_ = speedReadALine_ || lastSignalReadALine_;
        ++looksAtTheSpeed_;
        lock_.toneHz = decoding.toneHz;
        lock_.wpm = decoding.wpm;
        if (!decoding.slotSeconds.empty()) {
            lock_.snrDb = decoding.SnrDb(decoding.slotSeconds.front(), decoding.slotSeconds.back());
        }
    }
    const double end = stretchStart_ + static_cast<double>(stretch_.size()) / rate;
    const double decidedUntil = end - lagSeconds;
    if (decoding.signalFound) {
        spin_.Add(decoding, stretchStart_, decidedUntil);
        settings_.spinHz = spin_.RateHz(decoding.dotSeconds);
    }
    const double tolerance = kStartToleranceDots * decoding.dotSeconds;
    // Once the stretch slides, a word still open that began near its start (a long line at a
    // slow speed) goes as far as it is decided: its beginning would soon be read at the very
    // edge of the stretch, and then not at all.
    const bool sliding = end - stretchStart_ + kHopSeconds > kStretchSeconds;
    std::vector<ReadWord> read;  // the words this stretch decides
    for (const DecodedWord& word : decoding.Words()) {
        if (stretchStart_ + word.endSeconds <= decidedUntil) {
            read.push_back({word.text, stretchStart_ + word.startSeconds});
        }
    }
    const bool final = lagSeconds <= 0;
    for (const DecodedWord& word : decoding.Words()) {
        const double wordEnd = stretchStart_ + word.endSeconds;
        // A word handed over from an earlier stretch may read on here (a gap there was none):
        // only its characters after what was handed over are new, and go as a word of their own.
        // Its beginning is decided already, and soon slides out of the stretch: it waits for
        // nothing.
        const bool old = stretchStart_ + word.startSeconds < handedOverUntil_ + tolerance;
        if (onlyTheBeacon && !old && !ReadsAsTheBeacon(word, settings_.lines)) {
            continue;
        }
        const bool likeTheBeacon =
            settings_.lines.empty() || ReadsAsTheBeacon(word, settings_.lines);
        const bool settled =
            final || old || (!decoding.ownTiming && ReadSurely(word) && likeTheBeacon) ||
            stretchesWaited_ >= kMostStretchesWaited ||
            std::any_of(lastRead_.begin(), lastRead_.end(), [&](const ReadWord& last) {
                return last.text == word.text &&
                       std::abs(last.startSeconds - stretchStart_ - word.startSeconds) <= tolerance;
            });
        const bool slipping =
            sliding && wordEnd > decidedUntil && word.startSeconds < kSlippingWordSeconds;
        if ((wordEnd > decidedUntil && !slipping) || wordEnd <= handedOverUntil_ + tolerance) {
            continue;  // not decided yet, or handed over already
        }
        if (!settled && !slipping) {
            ++stretchesWaited_;
            break;  // this word and those after it wait for the next stretch
        }
        stretchesWaited_ = 0;
        StreamedWord streamed;
        for (const DecodedCharacter* c : word.characters) {
            const double start = stretchStart_ + c->startSeconds;
            if (old && start < handedOverUntil_ + kFreshCharacterDots * decoding.dotSeconds) {
                continue;
            }
            if (stretchStart_ + c->endSeconds > decidedUntil) {
                break;  // the rest of a slipping word is not decided yet
            }
            streamed.characters.push_back(*c);
            streamed.characters.back().startSeconds = start;
            streamed.characters.back().endSeconds += stretchStart_;
            streamed.text += c->Shown();
        }
        if (streamed.characters.empty()) {
            continue;
        }
        streamed.startSeconds = streamed.characters.front().startSeconds;
        streamed.endSeconds = slipping ? streamed.characters.back().endSeconds : wordEnd;
        streamed.open = slipping;
        streamed.goesOnFromTheLast = old;
        handedOverUntil_ = streamed.endSeconds;
        sink_(streamed);
    }
    lastRead_ = std::move(read);
    return decoding.signalFound;
}

}  // namespace quorix::dsp
