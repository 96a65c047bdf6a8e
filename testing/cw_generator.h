#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::dsp {

// A second station keying its own text on a tone near the beacon's.
struct OtherStation {
    std::string text = "CQ CQ CQ DE DL1ABC DL1ABC K";  // sent over and over
    double offsetHz = 150;  // from the beacon's tone as heard (after drift and Doppler)
    double relativeDb = 0;  // its key-down power over the beacon's (mid-pass, with a pass)
    double wpm = 22;
    // Its offset wandering: a slow sine from offsetHz up to this (0: none), of this period.
    double offsetWandersToHz = 0;
    double wanderPeriodSeconds = 150;
};

// A receiver's CW filter and AGC, the last things the signal passes.
struct Receiver {
    double filterCentreHz = 0;   // from the recipe's toneHz
    double filterWidthHz = 500;  // between the -3 dB edges (Butterworth, four poles)
    double agcAttackSeconds = 0.003;
    double agcDecaySeconds = 0.3;
};

// A steady, unkeyed carrier.
struct SteadyCarrier {
    double offsetHz = 80;
    double relativeDb = 10;  // its power over the beacon's key-down power
};

// How a test recording of a keyed Morse tone is made: the keying, then the channel it passes.
struct CwRecipe {
    std::string text;
    double wpm = 20;  // PARIS speed: a dot lasts 1.2 / wpm seconds
    double toneHz = 800;
    int sampleRate = 8000;
    double jitter = 0;  // standard deviation of element lengths, in dots
    // Keyers other than the textbook's: a dash this many dots long; each element and gap
    // off by this share of its length (standard deviation); the dot length wandering as a
    // random walk with this standard deviation per element (as a share, held within 10 %).
    double dashDots = 3;
    double relativeJitter = 0;
    double speedWander = 0;
    // Farnsworth spacing: characters at `wpm`, the gaps between them stretched so that the
    // text goes at this overall speed (0: none); word gaps stretched further by a share.
    double spacingWpm = 0;
    double wordGapShare = 1;
    double edgeJitter = 0;       // each edge moved at random by up to this share of a dot
    double edgeSeconds = 0.005;  // raised-cosine rise and fall
    double leadSeconds = 1.0;    // silence before and after
    // Another keyer's key-down level (0 to 1, at sampleRate) in place of the text's keying.
    std::vector<float> keying;

    double snrDb = 100;  // key-down tone power over noise power in 2500 Hz; 100 and over: none
    // A pass: the tone's SNR rising from this at the recording's ends to snrDb at its middle, as
    // the free-space loss over the slant range of a straight pass; the noise stays.
    std::optional<double> snrAtEndsDb;
    bool squelch = false;  // noise only while keyed down, digital silence between elements
    double driftHz = 0;    // linear drift over the whole recording
    double fadingHz = 0;   // slow fading: power between 1 - depth and 1
    double fadingDepth = 0;
    // Doppler of a pass: an S-curve over dopplerSpanHz, steepest at the middle of the recording.
    double dopplerHzPerSecond = 0;
    double dopplerSpanHz = 600;
    // A spinning satellite's antenna nulls: short dips this deep, evenly spaced.
    double spinNullsPerSecond = 0;
    double spinNullDepthDb = 20;
    // Static crashes: bursts of noise decaying in milliseconds, at random moments.
    double crashesPerSecond = 0;
    double crashDb = 35;  // the loudest crash's power over the noise; the softest 15 dB less
    std::optional<OtherStation> otherStation;
    std::optional<SteadyCarrier> carrier;
    std::optional<Receiver> receiver;
    std::uint32_t seed = 1;
};

struct CwRecording {
    std::vector<float> samples;
    int sampleRate = 0;
};

// A keyed tone with shaped edges through the recipe's channel. Key-down amplitude is 0.25 so
// that noise rarely clips in integer formats.
CwRecording GenerateCw(const CwRecipe& recipe);

// The key-down level of the recipe's text as its keyer sends it (no channel), `leadSeconds`
// of silence either side.
std::vector<float> TextKeying(const CwRecipe& recipe);

// The beacon's tone as heard at `t` of a recording `seconds` long (drift and Doppler), and its
// SNR there (snrDb, or the pass's SNR at that moment).
double HeardToneHz(const CwRecipe& recipe, double t, double seconds);
double HeardSnrDb(const CwRecipe& recipe, double t, double seconds);

// The other station's offset from the beacon at `t`: steady, or a slow sine between its two.
double OtherStationOffsetHz(const OtherStation& other, double t);

// Two recordings at the same rate heard at once (two stations on the air), as long as the
// longer.
CwRecording Mixed(const CwRecording& a, const CwRecording& b);

// The key-down level of a clean keyed tone (another keyer's recording), for CwRecipe::keying.
std::vector<float> KeyingOf(const std::vector<float>& cleanTone, int sampleRate, double toneHz);

}  // namespace quorix::dsp
