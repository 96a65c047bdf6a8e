#pragma once

#include <span>
#include <string>
#include <vector>

namespace quorix::dsp {

// A character read from the keying slots.
struct LatticeCharacter {
    char character;
    std::size_t firstSlot;
    std::size_t endSlot;  // one past its last mark
    bool startsWord;
    double margin;  // log-likelihood lead over the runner-up
    char runnerUp;
    int beaconLine = -1;  // the labelled line whose digits it stands among, or -1
    int digit = 0;        // 1-based position among those digits
};

// A line of hexadecimal digits after its label. The labels of one layout share all but their
// last character, as the beacon's QUO2, QUO3 and QUO4 do.
struct LabelledLine {
    std::string label;
    int digits;
};

// Finds the most likely text behind the slots' log-likelihood ratios: every path through the
// lattice is a sequence of ITU Morse characters with gaps of exactly three dots between them
// and seven or more between words. With `lines`, the word after each label holds that many
// hexadecimal digits, so a digit is read as the likeliest hexadecimal digit; without, the text
// is free. With `openEnd` the keying goes on past the last slot (a live stretch): a line cut off
// there reads as going on, and only characters begun before the end are read. Works through
// the slots in overlapping chunks, so memory stays flat.
std::vector<LatticeCharacter> ReadMorse(const std::vector<float>& logLikelihoodRatio,
                                        std::span<const LabelledLine> lines, bool openEnd = false);

}  // namespace quorix::dsp
