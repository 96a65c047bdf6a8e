#pragma once

#include <complex>
#include <functional>
#include <vector>

#include "sample_source.h"
#include "tone_tracker.h"

namespace quorix::dsp {

// The keyed tone moved to 0 Hz and decimated: complex samples at about 200 per second, enough
// for keying up to well beyond 40 words per minute.
struct Baseband {
    std::vector<std::complex<float>> samples;
    double sampleRate = 0;
    double delaySeconds = 0;  // the filter's: sample i stands for i / sampleRate - delaySeconds
};

inline constexpr double kBasebandRate = 200.0;

// Reads the source again from the start, mixing with the tracked tone (liquid-dsp's NCO) and
// low-pass filtering and decimating (its Kaiser FIR decimator).
Baseband MixToBaseband(SampleSource& source, const ToneTrack& track,
                       const std::function<void(double)>& progress = {});

}  // namespace quorix::dsp
