#pragma once

#include <span>
#include <string>
#include <string_view>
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

// Whether a word is one of the lines' labels.
bool IsLabel(std::string_view word, std::span<const LabelledLine> lines);

// The keying's timing in slots: how long marks and gaps last. Each slot's log-likelihood ratio
// is that of a window a dot long starting there; a mark is scored by the windows that cover it.
// Characters are laid out from the mark and element-gap lengths; the gap between characters may
// vary around its centre by its spread (a cost for each slot off, as for noise of that spread), and
// one between words has a least length. The textbook's timing, one slot a dot, is the default:
// every gap exact.
struct LatticeTiming {
    double dot = 1;
    double dash = 3;
    double elementGap = 1;
    double characterGap = 3;
    double characterGapSpread = 0;  // standard deviation; 0: exactly characterGap
    double wordGap = 7;             // the least; longer ones wait between words
    double longestSplitGap = 7;     // a line's digits parted by a fade: a gap up to this long
    // Keying whose timing wanders: each mark may sit a slot off from where the one before
    // puts it, at the cost noise of this spread gives, and at most `elementShift` slots off
    // its place in the character (up to four).
    int elementShift = 0;
    double elementGapSpread = 0;
};

// Finds the most likely text behind the slots' log-likelihood ratios: every path through the
// lattice is a sequence of ITU Morse characters with the gaps of `timing` between them (by
// default exactly three dots between characters and seven or more between words). With `lines`, the
// word after each label holds that many hexadecimal digits, so a digit is read as the likeliest
// hexadecimal digit; without, the text is free. With `openEnd` the keying goes on past the last
// slot (a live stretch): a line cut off there reads as going on, and only characters begun before
// the end are read. Works through the slots in overlapping chunks, so memory stays flat.
std::vector<LatticeCharacter> ReadMorse(const std::vector<float>& logLikelihoodRatio,
                                        std::span<const LabelledLine> lines, bool openEnd = false,
                                        const LatticeTiming& timing = {});

}  // namespace quorix::dsp
