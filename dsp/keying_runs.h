#pragma once

// Marks and gaps of the keying, measured with a threshold: shared by the speed search and the
// keying model.
#include <vector>

#include "window_sums.h"

namespace quorix::dsp {

// Amplitude after a boxcar of `width` samples, at every sample.
std::vector<float> SmoothedAmplitude(const WindowSums& sums, double width);

// A mark and the gap after it, in samples.
struct MarkAndGap {
    double mark;
    double gap;
};

// Mark and gap lengths (in samples) after a threshold halfway between the local noise and
// signal amplitudes; with `pairs`, also each mark with the gap after it.
void KeyingRuns(const std::vector<float>& amplitude, double rate, std::vector<double>& marks,
                std::vector<double>& gaps, std::vector<MarkAndGap>* pairs = nullptr);

}  // namespace quorix::dsp
