// Weighing the keying slots: noise floor, signal level and the likelihood of key-down.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <span>

#include "keying.h"
#include "spin_nulls.h"
#include "window_sums.h"

namespace quorix::dsp {
namespace {

double LogBesselI0(double x) {
    if (x < 3.0) {
        double term = 1;
        double sum = 1;
        for (int k = 1; k < 30; ++k) {
            term *= (x / 2) * (x / 2) / (k * k);
            sum += term;
        }
        return std::log(sum);
    }
    return x - 0.5 * std::log(2 * 3.141592653589793 * x) + std::log1p(1 / (8 * x));
}

// Mean of an exponential distribution cut at kCut times its mean, in units of its mean.
constexpr double kCut = 2.5;
constexpr double kBelowCutMean = 0.7765;

// Mean of the lowest tenth of an exponential distribution, in units of its mean.
constexpr double kLowTenthMean = 0.0514;

// Keying holds the signal clear of the noise for seconds on end (a beacon line lasts several);
// noise alone, over hours, for about a second at most.
constexpr double kShortestKeyingSeconds = 2.0;

// Fewer slots than these tell nothing; fewer clear ones than these are no signal.
constexpr std::size_t kFewestSlots = 16;
constexpr std::size_t kFewestClearSlots = 8;

// The noise floor does not fade: it is judged from a wide window. The signal does: its level
// comes from the loudest slots close by, where beacon text always keys down.
constexpr std::size_t kNoiseHalfWindow = 64;
constexpr std::size_t kSignalHalfWindow = 12;
constexpr std::size_t kLoudSlots = 5;
// Deep fades and spin nulls are shorter than the signal window: where the loudest slots close
// by are quieter than those of the window, the signal is taken from them.
constexpr std::size_t kFadeHalfWindow = 3;
constexpr std::size_t kFadeLoudSlots = 2;
// The likelihoods trust no level estimate closer than this (slot SNR): at a higher SNR a small
// error in the signal's level, not the noise, would decide.
constexpr double kHighestTrustedSignalToNoise = 300;
constexpr std::size_t kFewestQuietSlots = 3;
constexpr int kNoiseFloorPasses = 2;
constexpr double kLowestNoise = 1e-30;
// A clean recording, or one a squelch silences between elements, has no noise to measure: the
// floor then stands this far below the loudest slot (60 dB), so that the likelihoods stay of
// a size the lattice can add.
constexpr double kLowestNoiseToLoudest = 1e-6;

struct SlotLevels {
    std::vector<double> noise;   // energy of the noise in each slot
    std::vector<double> signal;  // energy of the signal near each slot, when keyed down
};

// Beacon text keys down more than half the time and slots next to a mark catch a little of
// it. A first guess from the quietest tenth, then the mean of the slots below two and a half
// times the guess, corrected for the cut; low enough that weak marks stay out of it. `window`
// is sorted.
double NoiseFloor(const std::vector<float>& window) {
    const std::size_t tenth = std::max<std::size_t>(kFewestQuietSlots, window.size() / 10);
    double floor =
        std::accumulate(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(tenth), 0.0) /
        static_cast<double>(tenth) / kLowTenthMean;
    for (int pass = 0; pass < kNoiseFloorPasses && floor > 0; ++pass) {
        const auto cut =
            std::lower_bound(window.begin(), window.end(), static_cast<float>(kCut * floor));
        const auto below = static_cast<std::size_t>(cut - window.begin());
        if (below < kFewestQuietSlots) {
            break;
        }
        floor =
            std::accumulate(window.begin(), cut, 0.0) / static_cast<double>(below) / kBelowCutMean;
    }
    return std::max(floor, kLowestNoise);
}

// The mean energy of the loudest slots in the window.
double LoudestMean(std::vector<float>& window, std::size_t slots) {
    const std::size_t loudest = std::min(slots, window.size());
    std::partial_sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(loudest),
                      window.end(), std::greater<>());
    return std::accumulate(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(loudest),
                           0.0) /
           static_cast<double>(loudest);
}

// The slots from `k - half` to `k + half`, as far as there are any.
void Around(const std::vector<float>& energy, std::size_t k, std::size_t half,
            std::vector<float>& window) {
    const std::size_t from = k > half ? k - half : 0;
    const std::size_t to = std::min(energy.size(), k + half + 1);
    window.assign(energy.begin() + static_cast<std::ptrdiff_t>(from),
                  energy.begin() + static_cast<std::ptrdiff_t>(to));
}

// The slots from `from` to `to` in order of energy, kept so as the window slides along: a slot
// coming in and one going out cost far less than sorting the window again.
class SortedWindow {
  public:
    explicit SortedWindow(const std::vector<float>& energy) : energy_(energy) {}

    const std::vector<float>& Slide(std::size_t from, std::size_t to) {
        for (; end_ < to; ++end_) {
            const float slot = energy_[end_];
            sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), slot), slot);
        }
        for (; begin_ < from; ++begin_) {
            sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), energy_[begin_]));
        }
        return sorted_;
    }

  private:
    const std::vector<float>& energy_;
    std::vector<float> sorted_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Windows a keying with longer gaps between characters (Farnsworth spacing) needs, so that
// the loudest slots close by are still marks, not the gap.
std::size_t Widened(std::size_t halfWindow, double characterGapDots) {
    return static_cast<std::size_t>(
        std::ceil(static_cast<double>(halfWindow) * std::max(1.0, characterGapDots / 3)));
}

SlotLevels MeasureLevels(const std::vector<float>& energy, double characterGapDots) {
    SlotLevels levels{std::vector<double>(energy.size()), std::vector<double>(energy.size())};
    SortedWindow wide(energy);
    std::vector<float> window;
    for (std::size_t k = 0; k < energy.size(); ++k) {
        const std::vector<float>& sorted =
            wide.Slide(k > kNoiseHalfWindow ? k - kNoiseHalfWindow : 0,
                       std::min(energy.size(), k + kNoiseHalfWindow + 1));
        levels.noise[k] = std::max(NoiseFloor(sorted), kLowestNoiseToLoudest * sorted.back());
        Around(energy, k, Widened(kSignalHalfWindow, characterGapDots), window);
        const double wide = LoudestMean(window, kLoudSlots);
        Around(energy, k, Widened(kFadeHalfWindow, characterGapDots), window);
        const double close = LoudestMean(window, kFadeLoudSlots);
        levels.signal[k] = std::max(std::min(wide, close) - levels.noise[k], 0.0);
    }
    return levels;
}

bool IsClear(const SlotLevels& levels, std::size_t k) {
    return levels.signal[k] > kClearSignalToNoise * levels.noise[k];
}

std::vector<float> ClearSignalToNoise(const SlotLevels& levels) {
    std::vector<float> clear;
    for (std::size_t k = 0; k < levels.noise.size(); ++k) {
        if (IsClear(levels, k)) {
            clear.push_back(static_cast<float>(levels.signal[k] / levels.noise[k]));
        }
    }
    return clear;
}

// The longest stretch of consecutive slots whose signal stands clear of the noise.
std::size_t LongestClearRun(const SlotLevels& levels) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t k = 0; k < levels.noise.size(); ++k) {
        run = IsClear(levels, k) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Enough clear slots, and some of them for seconds on end.
bool HoldsKeying(const SlotLevels& levels, double dotSeconds) {
    std::size_t clear = 0;
    for (std::size_t k = 0; k < levels.noise.size(); ++k) {
        clear += IsClear(levels, k) ? 1 : 0;
    }
    return clear >= kFewestClearSlots &&
           static_cast<double>(LongestClearRun(levels)) >= kShortestKeyingSeconds / dotSeconds;
}

// Each slot's energy over the signal level near it, where the signal stands clear: about 1
// key-down, 0 key-up, less in a dip.
std::vector<double> RelativePower(const std::vector<float>& energy, const SlotLevels& levels) {
    std::vector<double> relative(energy.size(), 0.0);
    for (std::size_t k = 0; k < energy.size(); ++k) {
        if (IsClear(levels, k)) {
            relative[k] = std::max(energy[k] - levels.noise[k], 0.0) / levels.signal[k];
        }
    }
    return relative;
}

// The log-likelihood ratio of key-down (a tone `signalToNoise` over the noise) against key-up
// for a slot of this energy: Rician against Rayleigh amplitude.
double KeyDownLogLikelihood(double energy, double noise, double signalToNoise) {
    const double a = std::sqrt(signalToNoise);  // amplitude over the noise's
    const double s = std::sqrt(energy / noise);
    return -signalToNoise + LogBesselI0(2 * a * s);
}

// The likelihoods of slots whose levels are measured.
SlotLikelihoods WeighWithLevels(const SlotSeries& slots, const SlotLevels& levels) {
    SlotLikelihoods weights;
    const std::size_t count = slots.energy.size();
    weights.logLikelihoodRatio.assign(count, 0.0f);
    weights.signalToNoise.assign(count, 0.0f);
    if (count < kFewestSlots || !HoldsKeying(levels, slots.dotSeconds)) {
        return weights;  // no keyed signal: noise must not be read as characters
    }
    weights.signalFound = true;
    // The signal level where the keying is clear; slots in silence or deep fades are weighed
    // against it instead of against their own noise, so noise alone never reads as characters.
    const double typical = Quantile(ClearSignalToNoise(levels), 0.5);
    const std::vector<double> relative = RelativePower(slots.energy, levels);
    weights.relativePower.assign(relative.begin(), relative.end());
    const std::vector<double> spin =
        SpinGains(relative, slots.startSeconds, slots.dotSeconds, slots.spinHz);
    for (std::size_t k = 0; k < count; ++k) {
        const double local = levels.signal[k] / levels.noise[k];
        const double ratio = (local >= kClearSignalToNoise ? local : typical) * spin[k];
        weights.signalToNoise[k] = static_cast<float>(local);
        // A ratio past the trusted one is weighed as that, against a noise raised to match.
        const double trusted = std::min(ratio, kHighestTrustedSignalToNoise);
        const double noise = levels.noise[k] * ratio / trusted;
        weights.logLikelihoodRatio[k] =
            static_cast<float>(KeyDownLogLikelihood(slots.energy[k], noise, trusted));
    }
    return weights;
}

// The levels shared by the phases at each place, both as the phase that lines up best with the
// keying there sees them: the most signal, and the least noise (a phase that straddles the
// edges finds no gap clear of the marks, and would take their edges for noise).
SlotLevels SharedLevels(std::span<const SlotSeries> phases, std::size_t count) {
    SlotLevels shared{std::vector<double>(count, std::numeric_limits<double>::max()),
                      std::vector<double>(count, 0.0)};
    for (const SlotSeries& phase : phases) {
        const SlotLevels levels = MeasureLevels(phase.energy, phase.characterGapDots);
        for (std::size_t m = 0; m < count; ++m) {
            shared.noise[m] = std::min(shared.noise[m], levels.noise[m]);
            shared.signal[m] = std::max(shared.signal[m], levels.signal[m]);
        }
    }
    return shared;
}

}  // namespace

SlotLikelihoods WeighSlots(const SlotSeries& slots) {
    return WeighWithLevels(slots, MeasureLevels(slots.energy, slots.characterGapDots));
}

SlotLikelihoods WeighPhases(std::span<const SlotSeries> phases) {
    SlotLikelihoods weights;
    if (phases.empty()) {
        return weights;
    }
    std::size_t count = phases.front().energy.size();
    for (const SlotSeries& phase : phases) {
        count = std::min(count, phase.energy.size());
    }
    const SlotLevels shared = SharedLevels(phases, count);
    int keyed = 0;
    std::vector<SlotLikelihoods> weighed;
    for (SlotSeries phase : phases) {
        phase.energy.resize(count);
        phase.startSeconds.resize(count);
        weighed.push_back(WeighWithLevels(phase, shared));
        keyed += weighed.back().signalFound ? 1 : 0;
    }
    weights.signalFound = keyed > 0;
    for (std::size_t m = 0; m < count; ++m) {
        for (const SlotLikelihoods& phase : weighed) {
            weights.logLikelihoodRatio.push_back(weights.signalFound ? phase.logLikelihoodRatio[m]
                                                                     : 0.0f);
            weights.signalToNoise.push_back(phase.signalToNoise[m]);
            weights.relativePower.push_back(phase.relativePower.empty() ? 0.0f
                                                                        : phase.relativePower[m]);
        }
    }
    return weights;
}

}  // namespace quorix::dsp
