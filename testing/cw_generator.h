#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorix::dsp {

// How a test recording of a keyed Morse tone is made.
struct CwRecipe {
    std::string text;
    double wpm = 20;  // PARIS speed: a dot lasts 1.2 / wpm seconds
    double toneHz = 800;
    int sampleRate = 8000;
    double snrDb = 100;   // key-down tone power over noise power in 2500 Hz
    double driftHz = 0;   // linear drift over the whole recording
    double fadingHz = 0;  // slow fading: amplitude between 1 - depth and 1
    double fadingDepth = 0;
    double jitter = 0;           // standard deviation of element lengths, in dots
    double edgeSeconds = 0.005;  // raised-cosine rise and fall
    double leadSeconds = 1.0;    // silence before and after
    std::uint32_t seed = 1;
};

struct CwRecording {
    std::vector<float> samples;
    int sampleRate = 0;
};

// A keyed tone with shaped edges, white Gaussian noise at the chosen SNR, drift, fading and
// timing jitter. Key-down amplitude is 0.25 so that noise rarely clips in integer formats.
CwRecording GenerateCw(const CwRecipe& recipe);

}  // namespace quorix::dsp
