#include "keying.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace quorix::dsp {
namespace {

using Complex = std::complex<double>;

double Quantile(std::vector<float> values, double q) {
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

// Sums of the complex baseband over any interval, in fractional samples.
class WindowSums {
  public:
    explicit WindowSums(const Baseband& baseband) : prefix_(baseband.samples.size() + 1) {
        for (std::size_t i = 0; i < baseband.samples.size(); ++i) {
            prefix_[i + 1] = prefix_[i] + Complex(baseband.samples[i]);
        }
    }
    std::size_t size() const { return prefix_.size() - 1; }

    Complex Sum(double from, double to) const { return At(to) - At(from); }
    // The magnitude of the sum; sqrt of the norm is quicker than std::abs and as good here.
    double Amplitude(double from, double to) const { return std::sqrt(std::norm(Sum(from, to))); }

  private:
    Complex At(double position) const {
        const double clamped = std::clamp(position, 0.0, static_cast<double>(size()));
        const auto whole = static_cast<std::size_t>(clamped);
        if (whole >= size()) {
            return prefix_.back();
        }
        const double fraction = clamped - static_cast<double>(whole);
        return prefix_[whole] + fraction * (prefix_[whole + 1] - prefix_[whole]);
    }

    std::vector<Complex> prefix_;
};

// Amplitude after a boxcar of `width` samples, at every sample.
std::vector<float> SmoothedAmplitude(const WindowSums& sums, double width) {
    std::vector<float> amplitude(sums.size());
    for (std::size_t i = 0; i < amplitude.size(); ++i) {
        const double centre = static_cast<double>(i) + 0.5;
        amplitude[i] = static_cast<float>(sums.Amplitude(centre - width / 2, centre + width / 2));
    }
    return amplitude;
}

// Mark and gap lengths (in samples) after a threshold halfway between the local noise and
// signal amplitudes.
void KeyingRuns(const std::vector<float>& amplitude, double rate, std::vector<double>& marks,
                std::vector<double>& gaps) {
    const auto half = static_cast<std::size_t>(3 * rate);  // levels from six seconds around
    const std::size_t step = std::max<std::size_t>(1, static_cast<std::size_t>(rate / 2));
    std::vector<float> threshold(amplitude.size());
    for (std::size_t centre = 0; centre < amplitude.size(); centre += step) {
        const std::size_t from = centre > half ? centre - half : 0;
        const std::size_t to = std::min(amplitude.size(), centre + half);
        const std::vector<float> window(amplitude.begin() + static_cast<std::ptrdiff_t>(from),
                                        amplitude.begin() + static_cast<std::ptrdiff_t>(to));
        const double noise = Quantile(window, 0.25);
        const double signal = Quantile(window, 0.9);
        const float level = static_cast<float>(signal > 2.5 * noise ? (noise + signal) / 2 : 1e30);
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
            if (runStart > 0) {
                (on ? marks : gaps).push_back(length);
            }
            on = now;
            runStart = i;
        }
    }
}

// How badly a set of run lengths fits a dot length: each run is matched to the nearest whole
// number of dots among `units`, with a bounded cost so that stray runs cannot dominate.
double FitCost(const std::vector<double>& runs, double dot, std::initializer_list<double> units) {
    double cost = 0;
    for (const double run : runs) {
        double best = 1e9;
        for (const double u : units) {
            const double error = (run - u * dot) / (u * dot);
            best = std::min(best, error * error);
        }
        cost += std::min(best, 0.09);
    }
    return cost;
}

struct DotFit {
    double dot = 0;       // samples
    double cost = 1e300;  // per run
};

DotFit BestDot(std::vector<double> marks, std::vector<double> gaps, double rate) {
    // A few thousand runs tell the speed as well as all of an hour's.
    constexpr std::size_t kEnoughRuns = 3000;
    marks.resize(std::min(marks.size(), kEnoughRuns));
    gaps.resize(std::min(gaps.size(), kEnoughRuns));
    DotFit best;
    // 9 to 45 words per minute, in steps of a quarter of a percent.
    for (double dot = 1.2 / 45 * rate; dot <= 1.2 / 9 * rate; dot *= 1.0025) {
        const double cost = FitCost(marks, dot, {1, 3}) + FitCost(gaps, dot, {1, 3, 7});
        if (cost < best.cost) {
            best = {dot, cost};
        }
    }
    best.cost /= static_cast<double>(marks.size() + gaps.size());
    return best;
}

DotFit FitWithWindow(const WindowSums& sums, double rate, double width) {
    std::vector<double> marks;
    std::vector<double> gaps;
    KeyingRuns(SmoothedAmplitude(sums, width), rate, marks, gaps);
    std::erase_if(gaps, [&](double gap) { return gap > 2.0 * rate; });
    if (marks.size() < 8) {
        return {};
    }
    return BestDot(marks, gaps, rate);
}

// The dot length within `range` (a fraction) of a first estimate at which one-dot slots line
// up best with the keying edges.
double RefineDot(const WindowSums& sums, double rate, double dotSeconds, double range) {
    const double end = static_cast<double>(sums.size());
    constexpr int kWindowSlots = 64;
    constexpr int kPhases = 8;
    // Slots a dot long line up with the keying only at the right length: then neighbouring
    // slots differ most. The phase may wander between windows, the length may not.
    const auto sharpness = [&](double period) {
        double total = 0;
        for (double start = 0; start + kWindowSlots * period <= end;
             start += kWindowSlots * period) {
            double best = 0;
            for (int p = 0; p < kPhases; ++p) {
                double contrast = 0;
                double previous = sums.Amplitude(start + p * period / kPhases - period,
                                                 start + p * period / kPhases);
                for (int k = 0; k < kWindowSlots; ++k) {
                    const double from = start + p * period / kPhases + k * period;
                    const double current = sums.Amplitude(from, from + period);
                    contrast += std::abs(current - previous);
                    previous = current;
                }
                best = std::max(best, contrast);
            }
            total += best;
        }
        return total / period;
    };
    double bestPeriod = dotSeconds * rate;
    double bestSharpness = -1;
    for (double factor = 1 - range; factor <= 1 + range; factor += 0.0025) {
        const double period = dotSeconds * rate * factor;
        const double value = sharpness(period);
        if (value > bestSharpness) {
            bestSharpness = value;
            bestPeriod = period;
        }
    }
    return bestPeriod / rate;
}

}  // namespace

std::optional<double> EstimateDotSeconds(const Baseband& baseband) {
    const double rate = baseband.sampleRate;
    if (baseband.samples.size() < static_cast<std::size_t>(2 * rate)) {
        return std::nullopt;
    }
    const WindowSums sums(baseband);
    // Runs measured through windows of several widths, each fit then measured again through a
    // window matched to its dot; the fit that explains its runs best wins. A narrow window
    // suits fast keying, a wide one weak signals.
    DotFit best;
    for (const double seconds : {0.022, 0.035, 0.05}) {
        const DotFit rough = FitWithWindow(sums, rate, seconds * rate);
        if (rough.dot <= 0) {
            continue;
        }
        const DotFit matched =
            FitWithWindow(sums, rate, std::clamp(0.6 * rough.dot, 0.022 * rate, 0.08 * rate));
        if (matched.dot > 0 && matched.cost < best.cost) {
            best = matched;
        }
    }
    if (best.dot <= 0) {
        return std::nullopt;
    }
    return RefineDot(sums, rate, best.dot / rate, 0.12);
}

double RefineDotSeconds(const Baseband& baseband, double dotSeconds, double range) {
    return RefineDot(WindowSums(baseband), baseband.sampleRate, dotSeconds, range);
}

SlotSeries SampleSlots(const Baseband& baseband, double dotSeconds) {
    SlotSeries slots;
    slots.dotSeconds = dotSeconds;
    const double rate = baseband.sampleRate;
    const WindowSums sums(baseband);
    double period = dotSeconds * rate;
    const double end = static_cast<double>(sums.size());
    if (end < 4 * period) {
        return slots;
    }
    const auto amplitude = [&](double from) { return sums.Amplitude(from, from + period); };

    // Levels for the timing loop, from slots at an arbitrary phase.
    std::vector<float> rough;
    for (double t = 0; t + period <= end; t += period) {
        rough.push_back(static_cast<float>(amplitude(t)));
    }
    double noiseLevel = Quantile(rough, 0.2);
    double markLevel = Quantile(rough, 0.9);

    // The phase whose slots differ most from their neighbours lines up with the keying.
    const auto phaseContrast = [&](double phase, double from, double to) {
        double contrast = 0;
        double previous = amplitude(from + phase);
        for (double t = from + phase + period; t + period <= std::min(end, to); t += period) {
            const double current = amplitude(t);
            contrast += std::abs(current - previous);
            previous = current;
        }
        return contrast;
    };
    double bestPhase = 0;
    double bestContrast = -1;
    for (int i = 0; i < 24; ++i) {
        const double phase = period * i / 24.0;
        const double contrast = phaseContrast(phase, 0, 400 * period);
        if (contrast > bestContrast) {
            bestContrast = contrast;
            bestPhase = phase;
        }
    }

    // An edge loop: the window straddling two unlike slots shows how far off the boundary is.
    double t = bestPhase;
    double previous = amplitude(t - period);
    while (t + period <= end) {
        const double current = amplitude(t);
        slots.energy.push_back(static_cast<float>(current * current));
        slots.startSeconds.push_back(baseband.startSeconds + t / rate - baseband.delaySeconds);
        const double swing = markLevel - noiseLevel;
        double correction = 0;
        if (swing > 0 && std::abs(current - previous) > 0.5 * swing) {
            const double straddle = amplitude(t - period / 2);
            const double error =
                (straddle - (current + previous) / 2) / swing * (current > previous ? 1.0 : -1.0);
            correction = std::clamp(error, -0.5, 0.5) * 2 * period;
        }
        const double level = (markLevel + noiseLevel) / 2;
        if (current > level) {
            markLevel += 0.05 * (current - markLevel);
        } else {
            noiseLevel += 0.05 * (current - noiseLevel);
        }
        period -= 0.004 * correction;
        period = std::clamp(period, 0.8 * dotSeconds * rate, 1.25 * dotSeconds * rate);
        t += period - 0.3 * correction;
        previous = current;
    }
    return slots;
}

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

// The longest stretch of consecutive slots whose signal stands clear of the noise.
std::size_t LongestClearRun(const std::vector<double>& signal, const std::vector<double>& noise) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t k = 0; k < signal.size(); ++k) {
        run = signal[k] > kClearSignalToNoise * noise[k] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

SlotLikelihoods WeighSlots(const SlotSeries& slots) {
    SlotLikelihoods weights;
    const std::size_t count = slots.energy.size();
    weights.logLikelihoodRatio.assign(count, 0.0f);
    weights.signalToNoise.assign(count, 0.0f);
    if (count < 16) {
        return weights;
    }
    // The noise floor does not fade: it is judged from a wide window. The signal does: its
    // level comes from the loudest slots close by, where beacon text always keys down.
    constexpr std::size_t kNoiseHalfWindow = 64;
    constexpr std::size_t kSignalHalfWindow = 12;
    constexpr std::size_t kLoudSlots = 5;
    std::vector<double> noise(count);
    std::vector<double> signal(count);
    std::vector<float> window;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t from = k > kNoiseHalfWindow ? k - kNoiseHalfWindow : 0;
        const std::size_t to = std::min(count, k + kNoiseHalfWindow + 1);
        window.assign(slots.energy.begin() + static_cast<std::ptrdiff_t>(from),
                      slots.energy.begin() + static_cast<std::ptrdiff_t>(to));
        std::sort(window.begin(), window.end());
        // Beacon text keys down more than half the time and slots next to a mark catch a
        // little of it. A first guess from the quietest tenth, then the mean of the slots below
        // two and a half times the guess, corrected for the cut; low enough that weak marks stay
        // out of it.
        const std::size_t tenth = std::max<std::size_t>(3, window.size() / 10);
        double floor = std::accumulate(window.begin(),
                                       window.begin() + static_cast<std::ptrdiff_t>(tenth), 0.0) /
                       static_cast<double>(tenth) / kLowTenthMean;
        for (int pass = 0; pass < 2 && floor > 0; ++pass) {
            const auto cut =
                std::lower_bound(window.begin(), window.end(), static_cast<float>(kCut * floor));
            const auto below = static_cast<std::size_t>(cut - window.begin());
            if (below < 3) {
                break;
            }
            floor = std::accumulate(window.begin(), cut, 0.0) / static_cast<double>(below) /
                    kBelowCutMean;
        }
        noise[k] = std::max(floor, 1e-30);

        const std::size_t near = k > kSignalHalfWindow ? k - kSignalHalfWindow : 0;
        const std::size_t far = std::min(count, k + kSignalHalfWindow + 1);
        window.assign(slots.energy.begin() + static_cast<std::ptrdiff_t>(near),
                      slots.energy.begin() + static_cast<std::ptrdiff_t>(far));
        const std::size_t loudest = std::min(kLoudSlots, window.size());
        std::partial_sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(loudest),
                          window.end(), std::greater<>());
        const double level =
            std::accumulate(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(loudest),
                            0.0) /
            static_cast<double>(loudest);
        signal[k] = std::max(level - noise[k], 0.0);
    }
    // The signal level where the keying is clear; slots in silence or deep fades are weighed
    // against a share of it instead of against their own noise.
    std::vector<float> clear;
    for (std::size_t k = 0; k < count; ++k) {
        if (signal[k] > kClearSignalToNoise * noise[k]) {
            clear.push_back(static_cast<float>(signal[k] / noise[k]));
        }
    }
    const double shortestKeyingSlots = kShortestKeyingSeconds / slots.dotSeconds;
    if (clear.size() < 8 ||
        static_cast<double>(LongestClearRun(signal, noise)) < shortestKeyingSlots) {
        return weights;  // no keyed signal: noise must not be read as characters
    }
    weights.signalFound = true;
    const double typical = Quantile(clear, 0.5);
    for (std::size_t k = 0; k < count; ++k) {
        // Where nothing stands out the slot is weighed as if the usual signal could be there,
        // so noise alone never reads as characters.
        const double local = signal[k] / noise[k];
        const double ratio = local >= kClearSignalToNoise ? local : typical;
        weights.signalToNoise[k] = static_cast<float>(signal[k] / noise[k]);
        const double a = std::sqrt(ratio);  // amplitude over the noise's
        const double s = std::sqrt(slots.energy[k] / noise[k]);
        weights.logLikelihoodRatio[k] = static_cast<float>(-ratio + LogBesselI0(2 * a * s));
    }
    return weights;
}

}  // namespace quorix::dsp
