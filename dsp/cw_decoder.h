#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "keying_model.h"
#include "morse_lattice.h"
#include "sample_source.h"
#include "tone_tracker.h"

namespace quorix::dsp {

// How a decoding reads keying at its own learned timing, besides on slots a dot long.
enum class OwnTiming {
    // Read, and taken where it departs from the textbook's or reads far more surely than the
    // slots (timing jitter, which they cannot follow): a recording.
    Weighed,
    // Read only where it departs from the textbook's, or where the slots read many digits
    // doubtfully (timing jitter): half the work on clean textbook keying, which a live decoder
    // reads every second. Taken as weighed.
    WhereNeeded,
    // As weighed, and also taken where the slots find keying but read no whole line in it.
    Tried,
    // The keying was last read so: read, and taken where it reads as much as the slots.
    Followed,
};

struct CwDecoderSettings {
    std::optional<double> toneHz;     // otherwise found in 200 to 3,000 Hz
    double toneHalfWidthHz = 150;     // how near toneHz the tone starts
    std::vector<double> avoidHz;      // tones known to be other signals
    std::vector<double> carrierHz;    // of those, steady carriers: notched out as well
    std::optional<double> wpm;        // otherwise estimated from the keying
    std::vector<LabelledLine> lines;  // digits after these labels are hexadecimal; none: free text
    std::function<void(double)> progress;  // fraction of the work done
    // A stretch too short to hold a whole line: the first keyed signal is taken.
    bool keyedIsEnough = false;
    // The dot length as measured just before on the same signal: only followed, not sought.
    std::optional<double> knownDotSeconds;
    // The keying goes on past the end of the source (a live stretch).
    bool openEnd = false;
    // How the keying is read at its own learned timing besides on slots a dot long.
    OwnTiming ownTiming = OwnTiming::Weighed;
    // The keying's timing as it was last read: tried where the timing measured afresh reads no
    // whole line (a short stretch measures it roughly).
    std::optional<KeyingModel> timingFollowed;
    // A spinning satellite's rate as measured over longer than the source (the stretches
    // before): a short stretch tells it too roughly to time the dips.
    std::optional<double> spinHz;
};

struct DecodedCharacter {
    LatticeCharacter lattice;
    double startSeconds;
    double endSeconds;

    // The character as shown: outside the beacon's digits, one read with almost no lead over
    // the runner-up is shown as unreadable.
    char Shown() const;
    // Read with a clear lead over the runner-up.
    bool ReadSurely() const;
};

// A word: the characters between two word gaps.
struct DecodedWord {
    std::string text;
    double startSeconds;
    double endSeconds;
    std::vector<const DecodedCharacter*> characters;  // into the decoding's characters
};

struct CwDecoding {
    bool signalFound = false;
    double toneHz = 0;
    ToneTrack track;                   // the tone through the recording
    std::vector<double> passedOverHz;  // other signals tried first, at their mean tone
    std::vector<double> carrierHz;     // of those, the steady carriers (unkeyed), notched out
    double wpm = 0;
    std::vector<DecodedCharacter> characters;
    // The estimated SNR in 2,500 Hz (key-down tone power over the noise) between two moments.
    double SnrDb(double fromSeconds, double toSeconds) const;
    // The text with a blank between words.
    std::string Text() const;
    // The words, referring to this decoding's characters.
    std::vector<DecodedWord> Words() const;

    std::vector<double> slotSeconds;
    std::vector<float> slotSignalToNoise;
    std::vector<float> slotRelativePower;  // over the signal level near the slot
    double dotSeconds = 0;
    // Read at the keying's own timing as measured (a keyer other than the textbook's), not on
    // slots a dot long: a dot length alone does not tell how to read it again.
    bool ownTiming = false;
    KeyingModel timing;  // read at its own timing: the timing of its last stretch
};

CwDecoding DecodeCw(SampleSource& source, const CwDecoderSettings& settings);

// How well a decoding reads as what was asked for: the digits read within labelled lines, or
// with no layout, any keyed text.
std::size_t Likeness(const CwDecoding& decoding, const CwDecoderSettings& settings);

// Whether the decoding read a whole labelled line (without a layout: any keying).
bool HoldsAWholeLine(const CwDecoding& decoding, std::span<const LabelledLine> lines);

}  // namespace quorix::dsp
