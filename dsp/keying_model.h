#pragma once

#include <vector>

#include "baseband.h"

namespace quorix::dsp {

// The keying's timing as heard, in seconds: the marks and the three kinds of gap, each measured
// on its own, so that a keyer's dash weight, Farnsworth spacing, or a receiver's filter and AGC
// that stretch marks are followed rather than taken for the textbook's 1 : 3 and 1 : 3 : 7.
struct KeyingModel {
    double dot = 0;
    double dash = 0;
    double elementGap = 0;
    double elementGapSpread = 0;  // standard deviation
    double characterGap = 0;
    double characterGapSpread = 0;  // standard deviation
    double wordGap = 0;

    // The unit the keyer counts in: a dot and the gap after it, halved, so that marks
    // stretched at the expense of gaps still give the keyer's own unit.
    double Unit() const { return (dot + elementGap) / 2; }
    // Keyed as the textbook has it, within what noise makes of the measures: a fixed grid of
    // dot-long slots reads it best.
    bool IsTextbook() const;
};

// Measured from the marks and gaps the keying shows, with the dot between `fastestDot` and
// `slowestDot` seconds: the best fit first, then a few of other dots that fit nearly as well
// (weak keying broken into short runs); none where too little keying is heard.
std::vector<KeyingModel> EstimateKeyingModels(const Baseband& baseband, double fastestDot,
                                              double slowestDot);

}  // namespace quorix::dsp
