#include "cw_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "morse_code.h"

namespace quorix::dsp {
namespace {

constexpr double kKeyDownAmplitude = 0.25;

// Moves each edge by up to `most` seconds either way, keeping every mark and gap.
void MoveEdges(double most, std::mt19937& random, std::vector<std::pair<double, double>>& marks) {
    if (most <= 0) {
        return;
    }
    std::uniform_real_distribution<double> move(-most, most);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const double earliest = i > 0 ? marks[i - 1].second + most : marks[i].first - most;
        marks[i].first = std::max(marks[i].first + move(random), earliest);
        marks[i].second = std::max(marks[i].second + move(random), marks[i].first + most);
    }
}

// The lengths of the gaps between characters and between words, in seconds: three and seven
// dots, or with Farnsworth spacing the time the slower overall speed leaves, shared 3 : 7
// (the ARRL's rule).
std::pair<double, double> GapSeconds(const CwRecipe& recipe, double dot) {
    if (recipe.spacingWpm <= 0 || recipe.spacingWpm >= recipe.wpm) {
        return {3 * dot, 7 * dot * recipe.wordGapShare};
    }
    const double c = recipe.wpm;
    const double s = recipe.spacingWpm;
    const double spacing = (60 * c - 37.2 * s) / (c * s);
    return {3 * spacing / 19, 7 * spacing / 19 * recipe.wordGapShare};
}

// Key-down intervals in seconds, from the text's Morse timing.
std::vector<std::pair<double, double>> KeyDownIntervals(const CwRecipe& recipe,
                                                        std::mt19937& random) {
    constexpr double kMostWander = 0.1;
    const double dot = 1.2 / recipe.wpm;
    const auto [characterGap, wordGap] = GapSeconds(recipe, dot);
    std::normal_distribution<double> jitter(0.0, recipe.jitter * dot);
    std::normal_distribution<double> relative(0.0, std::max(recipe.relativeJitter, 1e-12));
    std::normal_distribution<double> wander(0.0, std::max(recipe.speedWander, 1e-12));
    double speed = 1;  // the wandering dot length, as a share of the dot
    const auto length = [&](double seconds) {
        if (recipe.speedWander > 0) {
            speed = std::clamp(speed * (1 + wander(random)), 1 - kMostWander, 1 + kMostWander);
        }
        double stretched = seconds * speed;
        if (recipe.relativeJitter > 0) {
            stretched *= 1 + relative(random);
        }
        return std::max(stretched + (recipe.jitter > 0 ? jitter(random) : 0.0), 0.3 * dot);
    };
    std::vector<std::pair<double, double>> intervals;
    double t = recipe.leadSeconds;
    for (const char c : recipe.text) {
        if (c == ' ') {
            t += length(wordGap - characterGap);  // the character gap already followed
            continue;
        }
        const auto code = MorseCodeOf(c);
        if (!code) {
            continue;
        }
        for (std::size_t i = 0; i < code->size(); ++i) {
            const double on = length(((*code)[i] == '-' ? recipe.dashDots : 1) * dot);
            intervals.emplace_back(t, t + on);
            t += on + (i + 1 < code->size() ? length(dot) : length(characterGap));
        }
    }
    MoveEdges(recipe.edgeJitter * dot, random, intervals);
    return intervals;
}

double Envelope(const std::vector<std::pair<double, double>>& intervals, std::size_t& next,
                double t, double edge) {
    while (next < intervals.size() && intervals[next].second + edge < t) {
        ++next;
    }
    if (next >= intervals.size()) {
        return 0.0;
    }
    const auto [on, off] = intervals[next];
    const auto rise = [&](double x) {
        return x <= 0 ? 0.0 : x >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * x / edge);
    };
    return std::min(rise(t - on + edge / 2), 1.0 - rise(t - off + edge / 2));
}

// The key-down level of each sample of a text sent at `wpm`, silence of `lead` seconds either
// side.
std::vector<float> KeyingOfText(const CwRecipe& recipe, const std::string& text, double wpm,
                                std::mt19937& random) {
    CwRecipe keyer = recipe;
    keyer.text = text;
    keyer.wpm = wpm;
    const auto intervals = KeyDownIntervals(keyer, random);
    const double end = (intervals.empty() ? 0.0 : intervals.back().second) + recipe.leadSeconds;
    std::vector<float> keying(static_cast<std::size_t>(end * recipe.sampleRate));
    std::size_t next = 0;
    for (std::size_t i = 0; i < keying.size(); ++i) {
        keying[i] = static_cast<float>(Envelope(
            intervals, next, static_cast<double>(i) / recipe.sampleRate, recipe.edgeSeconds));
    }
    return keying;
}

// A tone that follows a frequency and a gain, keyed by a level, added to `samples`.
class KeyedTone {
  public:
    explicit KeyedTone(double rate) : rate_(rate) {}
    float Next(double hz, double amplitude) {
        phase_ += 2 * std::numbers::pi * hz / rate_;
        if (phase_ > 2 * std::numbers::pi) {
            phase_ -= 2 * std::numbers::pi;
        }
        return static_cast<float>(amplitude * std::sin(phase_));
    }

  private:
    double rate_;
    double phase_ = 0;
};

double AmplitudeRatio(double db) {
    return std::pow(10.0, db / 20);
}

// The Doppler shift of a pass: an S-curve from +span/2 to -span/2, steepest at `middle`.
double DopplerHz(const CwRecipe& recipe, double t, double middle) {
    if (recipe.dopplerHzPerSecond <= 0) {
        return 0;
    }
    const double half = recipe.dopplerSpanHz / 2;
    return -half * std::tanh((t - middle) * recipe.dopplerHzPerSecond / half);
}

// The tone's amplitude over a pass, 1 at its middle: the free-space loss over the slant range
// of a straight pass, whose range at the ends gives snrAtEndsDb.
double PassGain(const CwRecipe& recipe, double t, double end) {
    if (!recipe.snrAtEndsDb || end <= 0) {
        return 1;
    }
    const double endRangeSquared = std::pow(10.0, (recipe.snrDb - *recipe.snrAtEndsDb) / 10);
    const double fromMiddle = 2 * t / end - 1;
    return 1 / std::sqrt(1 + (endRangeSquared - 1) * fromMiddle * fromMiddle);
}

// Slow fading takes the power down by `fadingDepth` at its troughs; spin nulls are short
// Gaussian dips, each about a sixth of the spin period wide.
double ChannelGain(const CwRecipe& recipe, double t) {
    const double fading =
        std::sqrt(1.0 - recipe.fadingDepth *
                            (0.5 + 0.5 * std::sin(2 * std::numbers::pi * recipe.fadingHz * t)));
    if (recipe.spinNullsPerSecond <= 0) {
        return fading;
    }
    constexpr double kNullWidth = 0.06;  // of a spin period, one standard deviation
    const double phase = recipe.spinNullsPerSecond * t - std::floor(recipe.spinNullsPerSecond * t);
    const double dip = std::exp(-0.5 * std::pow((phase - 0.5) / kNullWidth, 2));
    return fading * (1.0 - (1.0 - AmplitudeRatio(-recipe.spinNullDepthDb)) * dip);
}

void AddOtherStation(const CwRecipe& recipe, std::mt19937& random, std::vector<float>& samples) {
    const OtherStation& other = *recipe.otherStation;
    const std::vector<float> keying = KeyingOfText(recipe, other.text, other.wpm, random);
    KeyedTone tone(recipe.sampleRate);
    const double amplitude = kKeyDownAmplitude * AmplitudeRatio(other.relativeDb);
    const double rate = recipe.sampleRate;
    const double end = static_cast<double>(samples.size()) / rate;
    for (std::size_t i = 0; i < samples.size() && !keying.empty(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double hz = HeardToneHz(recipe, t, end) + OtherStationOffsetHz(other, t);
        samples[i] += keying[i % keying.size()] * tone.Next(hz, amplitude);
    }
}

void AddCarrier(const CwRecipe& recipe, std::vector<float>& samples) {
    KeyedTone tone(recipe.sampleRate);
    const double amplitude = kKeyDownAmplitude * AmplitudeRatio(recipe.carrier->relativeDb);
    for (float& sample : samples) {
        sample += tone.Next(recipe.toneHz + recipe.carrier->offsetHz, amplitude);
    }
}

// Bursts of white noise, each decaying over a few milliseconds, at Poisson moments.
void AddCrashes(const CwRecipe& recipe, double noiseSigma, std::mt19937& random,
                std::vector<float>& samples) {
    constexpr double kDecaySeconds = 0.004;
    constexpr double kSoftestBelowLoudestDb = 15;
    const double rate = recipe.sampleRate;
    std::exponential_distribution<double> gap(recipe.crashesPerSecond);
    std::uniform_real_distribution<double> level(recipe.crashDb - kSoftestBelowLoudestDb,
                                                 recipe.crashDb);
    std::normal_distribution<double> white(0.0, 1.0);
    const auto length = static_cast<std::size_t>(8 * kDecaySeconds * rate);
    for (double t = gap(random); t * rate < static_cast<double>(samples.size()); t += gap(random)) {
        const double peak = noiseSigma * AmplitudeRatio(level(random));
        const auto first = static_cast<std::size_t>(t * rate);
        for (std::size_t i = 0; i < length && first + i < samples.size(); ++i) {
            samples[first + i] += static_cast<float>(
                peak * std::exp(-static_cast<double>(i) / (kDecaySeconds * rate)) * white(random));
        }
    }
}

// One biquad section of a Butterworth low-pass (bilinear, cut-off prewarped).
class LowPassSection {
  public:
    LowPassSection(double cutoffHz, double q, double rate) {
        const double w = 2 * std::numbers::pi * cutoffHz / rate;
        const double alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        b0_ = (1 - std::cos(w)) / 2 / a0;
        a1_ = -2 * std::cos(w) / a0;
        a2_ = (1 - alpha) / a0;
    }
    double Next(double x) {
        const double y = b0_ * (x + 2 * x1_ + x2_) - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

  private:
    double b0_ = 0, a1_ = 0, a2_ = 0;  // b1 is 2 b0, b2 is b0
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A four-pole Butterworth low-pass.
class LowPass {
  public:
    LowPass(double cutoffHz, double rate)
        : sections_{LowPassSection(cutoffHz, 0.5411961, rate),
                    LowPassSection(cutoffHz, 1.3065630, rate)} {}
    double Next(double x) { return sections_[1].Next(sections_[0].Next(x)); }

  private:
    std::array<LowPassSection, 2> sections_;
};

// A receiver's CW filter then its AGC. The band-pass is a low-pass at baseband (the signal mixed
// down by the filter's centre and back), which also gives the envelope the AGC follows: it
// rises with the attack time constant, falls with the decay one, and the gain brings it to
// the key-down amplitude.
void ThroughReceiver(const CwRecipe& recipe, std::vector<float>& samples) {
    const Receiver& receiver = *recipe.receiver;
    const double rate = recipe.sampleRate;
    const double centre = recipe.toneHz + receiver.filterCentreHz;
    LowPass inPhase(receiver.filterWidthHz / 2, rate);
    LowPass quadrature(receiver.filterWidthHz / 2, rate);
    const double attack = 1 - std::exp(-1 / (receiver.agcAttackSeconds * rate));
    const double decay = std::exp(-1 / (receiver.agcDecaySeconds * rate));
    constexpr double kLeastEnvelope = 1e-6;
    double envelope = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2 * std::numbers::pi * centre * static_cast<double>(i) / rate;
        const double cosine = std::cos(phase);
        const double sine = std::sin(phase);
        const double i0 = inPhase.Next(samples[i] * cosine);
        const double q0 = quadrature.Next(-samples[i] * sine);
        const double filtered = 2 * (i0 * cosine - q0 * sine);
        const double level = 2 * std::hypot(i0, q0);
        envelope = level > envelope ? envelope + attack * (level - envelope) : envelope * decay;
        samples[i] =
            static_cast<float>(filtered * kKeyDownAmplitude / std::max(envelope, kLeastEnvelope));
    }
}

}  // namespace

double OtherStationOffsetHz(const OtherStation& other, double t) {
    if (other.offsetWandersToHz <= 0) {
        return other.offsetHz;
    }
    const double swing = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / other.wanderPeriodSeconds);
    return other.offsetHz + (other.offsetWandersToHz - other.offsetHz) * swing;
}

std::vector<float> TextKeying(const CwRecipe& recipe) {
    std::mt19937 random(recipe.seed);
    return KeyingOfText(recipe, recipe.text, recipe.wpm, random);
}

double HeardToneHz(const CwRecipe& recipe, double t, double seconds) {
    return recipe.toneHz + recipe.driftHz * (seconds > 0 ? t / seconds : 0) +
           DopplerHz(recipe, t, seconds / 2);
}

double HeardSnrDb(const CwRecipe& recipe, double t, double seconds) {
    return recipe.snrDb + 20 * std::log10(PassGain(recipe, t, seconds));
}

CwRecording GenerateCw(const CwRecipe& recipe) {
    std::mt19937 random(recipe.seed);
    const std::vector<float> keying = recipe.keying.empty()
                                          ? KeyingOfText(recipe, recipe.text, recipe.wpm, random)
                                          : recipe.keying;
    const double rate = recipe.sampleRate;
    const double end = static_cast<double>(keying.size()) / rate;

    // Noise power in 2500 Hz is the tone power over the SNR; white noise spreads over fs / 2.
    const double tonePower = kKeyDownAmplitude * kKeyDownAmplitude / 2;
    const double noiseIn2500 = tonePower / std::pow(10.0, recipe.snrDb / 10);
    const double noiseSigma = std::sqrt(noiseIn2500 * (rate / 2) / 2500.0);
    std::normal_distribution<double> noise(0.0, noiseSigma);
    const bool noisy = recipe.snrDb < 100;

    CwRecording recording{std::vector<float>(keying.size()), recipe.sampleRate};
    KeyedTone tone(rate);
    for (std::size_t i = 0; i < keying.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double key = keying[i];
        const float heard =
            noisy && (!recipe.squelch || key > 0.5) ? static_cast<float>(noise(random)) : 0.0f;
        const double gain = ChannelGain(recipe, t) * PassGain(recipe, t, end);
        recording.samples[i] =
            tone.Next(HeardToneHz(recipe, t, end), kKeyDownAmplitude * gain * key) + heard;
    }
    if (recipe.otherStation) {
        AddOtherStation(recipe, random, recording.samples);
    }
    if (recipe.carrier) {
        AddCarrier(recipe, recording.samples);
    }
    if (recipe.crashesPerSecond > 0) {
        AddCrashes(recipe, noisy ? noiseSigma : kKeyDownAmplitude * 1e-3, random,
                   recording.samples);
    }
    if (recipe.receiver) {
        ThroughReceiver(recipe, recording.samples);
    }
    return recording;
}

std::vector<float> KeyingOf(const std::vector<float>& cleanTone, int sampleRate, double toneHz) {
    // The tone's power over one period, as an amplitude, scaled so that key-down is 1.
    const auto period = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate / toneHz));
    std::vector<float> keying(cleanTone.size());
    double sum = 0;
    for (std::size_t i = 0; i < cleanTone.size(); ++i) {
        sum += static_cast<double>(cleanTone[i]) * cleanTone[i];
        if (i >= period) {
            sum -= static_cast<double>(cleanTone[i - period]) * cleanTone[i - period];
        }
        const std::size_t centre = i >= period / 2 ? i - period / 2 : 0;
        keying[centre] = static_cast<float>(std::sqrt(std::max(2 * sum / period, 0.0)));
    }
    const float peak = keying.empty() ? 0.0f : *std::max_element(keying.begin(), keying.end());
    for (float& level : keying) {
        level = peak > 0 ? std::min(level / peak, 1.0f) : 0.0f;
    }
    return keying;
}

CwRecording Mixed(const CwRecording& a, const CwRecording& b) {
    CwRecording mixed = a.samples.size() >= b.samples.size() ? a : b;
    const CwRecording& shorter = a.samples.size() >= b.samples.size() ? b : a;
    for (std::size_t i = 0; i < shorter.samples.size(); ++i) {
        mixed.samples[i] += shorter.samples[i];
    }
    return mixed;
}

}  // namespace quorix::dsp
