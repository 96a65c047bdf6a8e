// Marks and gaps of the keying, measured with a threshold that follows the levels around.
#include "keying_runs.h"

namespace quorix::dsp {
namespace {

constexpr double kLevelSeconds = 6;  // the keying threshold comes from levels around
constexpr double kThresholdStepSeconds = 0.5;
constexpr double kRunNoiseQuantile = 0.25;  // amplitude quantiles taken as noise
constexpr double kRunSignalQuantile = 0.9;  // and as signal
constexpr double kKeyedContrast = 2.5;      // signal over noise where keying is judged

}  // namespace

std::vector<float> SmoothedAmplitude(const WindowSums& sums, double width) {
    std::vector<float> amplitude(sums.size());
    for (std::size_t i = 0; i < amplitude.size(); ++i) {
        // The window is centred on the middle of sample i, so it spans `width` samples split
        // evenly either side.
        const double centre = static_cast<double>(i) + 0.5;
        amplitude[i] = static_cast<float>(sums.Amplitude(centre - width / 2, centre + width / 2));
    }
    return amplitude;
}

void KeyingRuns(const std::vector<float>& amplitude, double rate, std::vector<double>& marks,
                std::vector<double>& gaps, std::vector<MarkAndGap>* pairs) {
    // The threshold is recomputed every half second from the amplitudes within three seconds
    // either side, and held for that half second; at 1000 samples a second, each window is up to
    // 6000 samples.
    const auto half = static_cast<std::size_t>(kLevelSeconds / 2 * rate);
    const std::size_t step =
        std::max<std::size_t>(1, static_cast<std::size_t>(rate * kThresholdStepSeconds));
    std::vector<float> threshold(amplitude.size());
    for (std::size_t centre = 0; centre < amplitude.size(); centre += step) {
        const std::size_t from = centre > half ? centre - half : 0;
        const std::size_t to = std::min(amplitude.size(), centre + half);
        const std::vector<float> window(amplitude.begin() + static_cast<std::ptrdiff_t>(from),
                                        amplitude.begin() + static_cast<std::ptrdiff_t>(to));
        const double noise = Quantile(window, kRunNoiseQuantile);
        const double signal = Quantile(window, kRunSignalQuantile);
        // Where the 90% quantile is not 2.5 times the 25% quantile, no keying is judged present
        // and the threshold is set out of reach. For example, noise 1 and signal 2 give 1e30, so
        // that stretch reads as gap, while noise 1 and signal 4 give 2.5.
        const float level =
            static_cast<float>(signal > kKeyedContrast * noise ? (noise + signal) / 2 : 1e30);
        std::fill(threshold.begin() + static_cast<std::ptrdiff_t>(centre),
                  threshold.begin() +
                      static_cast<std::ptrdiff_t>(std::min(amplitude.size(), centre + step)),
                  level);
    }
    bool on = false;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < amplitude.size(); ++i) {
        const bool now = amplitude[i] > threshold[i];
        if (now != on) {
            const double length = static_cast<double>(i - runStart);
            // The first run is skipped because it started before the samples did, so its length is
            // unknown. A run still open at the end is never pushed, since runs are only recorded
            // when the state changes.
            if (runStart > 0) {
                (on ? marks : gaps).push_back(length);
                // Only a gap that follows a recorded mark gets a pair, which puts each mark with
                // the gap after it.
                if (pairs && !on && !marks.empty()) {
                    pairs->push_back({marks.back(), length});
                }
            }
            on = now;
            runStart = i;
        }
    }
}

}  // namespace quorix::dsp
