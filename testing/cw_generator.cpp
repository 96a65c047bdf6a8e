#include "cw_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "morse_code.h"

namespace quorix::dsp {
namespace {

constexpr double kKeyDownAmplitude = 0.25;

// Key-down intervals in seconds, from the text's Morse timing.
std::vector<std::pair<double, double>> KeyDownIntervals(const CwRecipe& recipe,
                                                        std::mt19937& random) {
    const double dot = 1.2 / recipe.wpm;
    std::normal_distribution<double> jitter(0.0, recipe.jitter * dot);
    const auto length = [&](double units) {
        return std::max(units * dot + (recipe.jitter > 0 ? jitter(random) : 0.0), 0.3 * dot);
    };
    std::vector<std::pair<double, double>> intervals;
    double t = recipe.leadSeconds;
    for (const char c : recipe.text) {
        if (c == ' ') {
            t += length(4);  // a word gap is seven units: three already followed the character
            continue;
        }
        const auto code = MorseCodeOf(c);
        if (!code) {
            continue;
        }
        for (std::size_t i = 0; i < code->size(); ++i) {
            const double on = length((*code)[i] == '-' ? 3 : 1);
            intervals.emplace_back(t, t + on);
            t += on + (i + 1 < code->size() ? length(1) : length(3));
        }
    }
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

}  // namespace

CwRecording GenerateCw(const CwRecipe& recipe) {
    std::mt19937 random(recipe.seed);
    const auto intervals = KeyDownIntervals(recipe, random);
    const double end = (intervals.empty() ? 0.0 : intervals.back().second) + recipe.leadSeconds;
    const auto count = static_cast<std::size_t>(end * recipe.sampleRate);
    const double rate = recipe.sampleRate;

    // Noise power in 2500 Hz is the tone power over the SNR; white noise spreads over fs / 2.
    const double tonePower = kKeyDownAmplitude * kKeyDownAmplitude / 2;
    const double noiseIn2500 = tonePower / std::pow(10.0, recipe.snrDb / 10);
    const double noiseSigma = std::sqrt(noiseIn2500 * (rate / 2) / 2500.0);
    std::normal_distribution<double> noise(0.0, noiseSigma);

    CwRecording recording{std::vector<float>(count), recipe.sampleRate};
    double phase = 0;
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = i / rate;
        const double frequency = recipe.toneHz + recipe.driftHz * (end > 0 ? t / end : 0);
        phase += 2 * std::numbers::pi * frequency / rate;
        if (phase > 2 * std::numbers::pi) {
            phase -= 2 * std::numbers::pi;
        }
        // Fading depth is on power: 80 % takes the tone down to a fifth of its power (-7 dB).
        const double fading =
            std::sqrt(1.0 - recipe.fadingDepth *
                                (0.5 + 0.5 * std::sin(2 * std::numbers::pi * recipe.fadingHz * t)));
        const double key = Envelope(intervals, next, t, recipe.edgeSeconds);
        recording.samples[i] =
            static_cast<float>(kKeyDownAmplitude * fading * key * std::sin(phase) +
                               (recipe.snrDb < 99 ? noise(random) : 0.0));
    }
    return recording;
}

}  // namespace quorix::dsp
