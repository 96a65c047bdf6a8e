#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "morse_lattice.h"
#include "sample_source.h"

namespace quorix::dsp {

struct CwDecoderSettings {
    std::optional<double> toneHz;     // otherwise found in 200 to 3,000 Hz
    std::optional<double> wpm;        // otherwise estimated from the keying
    std::vector<LabelledLine> lines;  // digits after these labels are hexadecimal; none: free text
    std::function<void(double)> progress;  // fraction of the work done
    // A stretch too short to hold a whole line: the first keyed signal is taken.
    bool keyedIsEnough = false;
    // The dot length as measured just before on the same signal: only followed, not sought.
    std::optional<double> knownDotSeconds;
};

struct DecodedCharacter {
    LatticeCharacter lattice;
    double startSeconds;
    double endSeconds;

    // The character as shown: outside the beacon's digits, one read with almost no lead over
    // the runner-up is shown as unreadable.
    char Shown() const;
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
    double dotSeconds = 0;
};

CwDecoding DecodeCw(SampleSource& source, const CwDecoderSettings& settings);

}  // namespace quorix::dsp
