#pragma once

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
    int beaconLine = -1;  // 0 to 2 inside the digits after a QUO2, QUO3 or QUO4 label
    int digit = 0;        // 1-based position among those digits
};

// Finds the most likely text behind the slots' log-likelihood ratios: every path through the
// lattice is a sequence of ITU Morse characters with gaps of exactly three dots between them
// and seven or more between words. With `beaconLayout`, the words after the labels QUO2,
// QUO3 and QUO4 hold 11, 16 and 8 hexadecimal digits, so a digit is read as the likeliest
// hexadecimal digit. Works through the slots in overlapping chunks, so memory stays flat.
std::vector<LatticeCharacter> ReadMorse(const std::vector<float>& logLikelihoodRatio,
                                        bool beaconLayout);

}  // namespace quorix::dsp
