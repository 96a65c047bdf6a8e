#pragma once

#include <complex>
#include <functional>
#include <span>
#include <vector>

#include "sample_source.h"
#include "tone_tracker.h"

namespace quorix::dsp {

// The keyed tone moved to 0 Hz and decimated: complex samples at about 200 per second, enough
// for keying up to well beyond 40 words per minute.
struct Baseband {
    std::vector<std::complex<float>> samples;
    double sampleRate = 0;
    double startSeconds = 0;  // sample i stands for startSeconds + i / sampleRate - delaySeconds
    double delaySeconds = 0;  // the filter's
};

inline constexpr double kBasebandRate = 200.0;

// Whether the swings of a receiver's AGC, driven by another station louder than the beacon,
// are taken out of the baseband (the noise floor across the band follows them).
enum class GainSwings { Kept, TakenOut };

// Reads the frames from `first` up to `end` (-1: to the end of the source), mixing with the
// tracked tone (liquid-dsp's NCO) and low-pass filtering and decimating (its Kaiser FIR
// decimator). Steady carriers close enough to pass the filter are notched out.
Baseband MixToBaseband(SampleSource& source, const ToneTrack& track, std::int64_t first = 0,
                       std::int64_t end = -1, const std::function<void(double)>& progress = {},
                       std::span<const ToneTrack> carriers = {},
                       GainSwings gainSwings = GainSwings::Kept);

}  // namespace quorix::dsp
