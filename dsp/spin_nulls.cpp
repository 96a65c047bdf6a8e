#include "spin_nulls.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numeric>
#include <optional>

#include "hann_spectrum.h"

namespace quorix::dsp {
namespace {

constexpr double kSlowestSpinHz = 0.2;
constexpr double kFastestSpinHz = 3.0;
// The spin's line stands this far over the keying's own spectrum around it (in power).
constexpr double kLineOverBackground = 12.0;
constexpr std::size_t kBackgroundHalfWidth = 20;  // bins either side the background is taken from
constexpr std::size_t kFewestSpins = 8;           // turns the recording must hold
// Dips shallower than this (a share of the power) are left alone.
constexpr double kShallowestDip = 0.5;
constexpr double kDeepestDip = 0.01;
constexpr std::size_t kFewestSlotsPerBin = 4;
constexpr std::size_t kFewestBins = 4;
constexpr double kLargestSlipTurns = 0.05;  // of the fold over the recording
constexpr int kMostHarmonic = 3;            // the spectrum's line may be this harmonic of the spin
constexpr double kClearlyDeeper = 0.1;      // of the power: a slower fold's dip must be this deeper

// The strongest line of the series' spectrum in the band spins take, if it stands clear.
std::optional<double> SpinLine(const std::vector<double>& series, double slotSeconds,
                               double slowestHz) {
    const std::size_t n = series.size();
    const double mean = std::accumulate(series.begin(), series.end(), 0.0) / static_cast<double>(n);
    std::vector<float> input(n);
    for (std::size_t k = 0; k < n; ++k) {
        input[k] = static_cast<float>(series[k] - mean);
    }
    std::vector<std::complex<float>> output(n / 2 + 1);
    std::unique_lock planning(FftwPlanning());
    fftwf_plan plan =
        fftwf_plan_dft_r2c_1d(static_cast<int>(n), input.data(),
                              reinterpret_cast<fftwf_complex*>(output.data()), FFTW_ESTIMATE);
    planning.unlock();
    fftwf_execute(plan);
    planning.lock();
    fftwf_destroy_plan(plan);
    planning.unlock();
    const double binHz = 1.0 / (slotSeconds * static_cast<double>(n));
    const auto first = static_cast<std::size_t>(std::ceil(slowestHz / binHz));
    const auto last = std::min(output.size() - 1, static_cast<std::size_t>(kFastestSpinHz / binHz));
    std::size_t best = 0;
    double bestPower = 0;
    for (std::size_t b = std::max<std::size_t>(first, 1); b <= last; ++b) {
        const double power = std::norm(output[b]);
        if (power > bestPower) {
            bestPower = power;
            best = b;
        }
    }
    if (best == 0) {
        return std::nullopt;
    }
    std::vector<double> around;
    for (std::size_t b = best > kBackgroundHalfWidth ? best - kBackgroundHalfWidth : 1;
         b <= std::min(output.size() - 1, best + kBackgroundHalfWidth); ++b) {
        if (b + 1 < best || b > best + 1) {
            around.push_back(std::norm(output[b]));
        }
    }
    std::nth_element(around.begin(),
                     around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
    if (around.empty() || bestPower < kLineOverBackground * around[around.size() / 2]) {
        return std::nullopt;
    }
    // Between the bins: a parabola through the log powers.
    double offset = 0;
    if (best + 1 < output.size()) {
        const double a = std::log(std::norm(output[best - 1]) + 1e-30);
        const double b = std::log(bestPower + 1e-30);
        const double c = std::log(std::norm(output[best + 1]) + 1e-30);
        const double denominator = a - 2 * b + c;
        offset = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0;
    }
    return (static_cast<double>(best) + offset) * binHz;
}

// The mean relative power at each part of the spin, over the whole recording, as a share of
// the mean of all: key-up slots weigh alike everywhere, so what is left is the dip.
std::vector<double> FoldedGains(const std::vector<double>& relativePower,
                                const std::vector<double>& startSeconds, double spinHz,
                                std::size_t bins) {
    std::vector<double> sum(bins, 0.0);
    std::vector<std::size_t> count(bins, 0);
    for (std::size_t k = 0; k < relativePower.size(); ++k) {
        const double turns = startSeconds[k] * spinHz;
        const auto bin =
            static_cast<std::size_t>((turns - std::floor(turns)) * static_cast<double>(bins)) %
            bins;
        sum[bin] += relativePower[k];
        ++count[bin];
    }
    const double all = std::accumulate(relativePower.begin(), relativePower.end(), 0.0) /
                       static_cast<double>(relativePower.size());
    std::vector<double> gains(bins, 1.0);
    for (std::size_t b = 0; b < bins; ++b) {
        if (count[b] >= kFewestSlotsPerBin && all > 0) {
            gains[b] = std::clamp(sum[b] / static_cast<double>(count[b]) / all, kDeepestDip, 1.0);
        }
    }
    return gains;
}

// The spectrum tells the spin's rate to a bin, 1 / span: over the recording that may still
// slip a good part of a turn. The rate near it whose fold shows the deepest, sharpest dip.
double SharpestFold(const std::vector<double>& relativePower,
                    const std::vector<double>& startSeconds, double roughHz, double span,
                    std::size_t bins) {
    const double step = kLargestSlipTurns / span;
    double bestHz = roughHz;
    double bestSpread = -1;
    for (double hz = roughHz - 1.0 / span; hz <= roughHz + 1.0 / span; hz += step) {
        const std::vector<double> folded = FoldedGains(relativePower, startSeconds, hz, bins);
        const double mean =
            std::accumulate(folded.begin(), folded.end(), 0.0) / static_cast<double>(folded.size());
        double spread = 0;
        for (const double gain : folded) {
            spread += (gain - mean) * (gain - mean);
        }
        if (spread > bestSpread) {
            bestSpread = spread;
            bestHz = hz;
        }
    }
    return bestHz;
}

// The dip's shape over one turn of the spin.
struct Fold {
    double hz;
    std::vector<double> gains;  // bins of one slot's length

    double Deepest() const { return *std::min_element(gains.begin(), gains.end()); }
    double GainAt(double seconds) const {
        const double turns = seconds * hz;
        const auto bin = static_cast<std::size_t>((turns - std::floor(turns)) *
                                                  static_cast<double>(gains.size()));
        return gains[bin % gains.size()];
    }
};

// Bins of the slots' shares of a turn, a slot long each, at the given rate.
std::size_t FoldBins(double hz, double dotSeconds) {
    return std::max<std::size_t>(kFewestBins,
                                 static_cast<std::size_t>(std::lround(1.0 / (hz * dotSeconds))));
}

Fold BestFold(const std::vector<double>& relativePower, const std::vector<double>& startSeconds,
              double roughHz, double span, double dotSeconds) {
    const std::size_t bins = FoldBins(roughHz, dotSeconds);
    const double hz = SharpestFold(relativePower, startSeconds, roughHz, span, bins);
    return {hz, FoldedGains(relativePower, startSeconds, hz, bins)};
}

// The spin's fold where its dips stand clear in slots a dot apart.
std::optional<Fold> FindSpin(const std::vector<double>& relativePower,
                             const std::vector<double>& startSeconds, double dotSeconds) {
    const double span = startSeconds.empty() ? 0.0 : startSeconds.back() - startSeconds.front();
    // A short recording (a live stretch) may still hold enough turns of a faster spin.
    const double slowestHz = std::max(kSlowestSpinHz, static_cast<double>(kFewestSpins) / span);
    if (span <= 0 || slowestHz > kFastestSpinHz) {
        return std::nullopt;
    }
    const std::optional<double> line = SpinLine(relativePower, dotSeconds, slowestHz);
    if (!line) {
        return std::nullopt;
    }
    // Narrow dips have strong harmonics: the line may be one. The spin is the slowest of the
    // line's fractions whose fold shows the dip clearly deeper.
    std::optional<Fold> spin;
    for (int fraction = 1; fraction <= kMostHarmonic; ++fraction) {
        const double hz = *line / fraction;
        if (hz < slowestHz) {
            break;
        }
        const Fold fold = BestFold(relativePower, startSeconds, hz, span, dotSeconds);
        if (!spin || fold.Deepest() < spin->Deepest() - kClearlyDeeper) {
            spin = fold;
        }
    }
    if (!spin || spin->Deepest() > kShallowestDip) {
        return std::nullopt;
    }
    return spin;
}

// The slots' power averaged into cells a dot long from the first slot's start, so that the
// spectrum sees a steady pace; a cell no slot starts in takes the mean of all.
std::pair<std::vector<double>, std::vector<double>> OnADotGrid(
    const std::vector<double>& relativePower, const std::vector<double>& startSeconds,
    double dotSeconds) {
    const double first = startSeconds.front();
    const auto cells = static_cast<std::size_t>((startSeconds.back() - first) / dotSeconds) + 1;
    std::vector<double> sum(cells, 0.0);
    std::vector<int> count(cells, 0);
    for (std::size_t k = 0; k < relativePower.size(); ++k) {
        const auto cell =
            std::min(cells - 1, static_cast<std::size_t>((startSeconds[k] - first) / dotSeconds));
        sum[cell] += relativePower[k];
        ++count[cell];
    }
    const double mean = std::accumulate(relativePower.begin(), relativePower.end(), 0.0) /
                        static_cast<double>(relativePower.size());
    std::vector<double> power(cells);
    std::vector<double> starts(cells);
    for (std::size_t c = 0; c < cells; ++c) {
        power[c] = count[c] > 0 ? sum[c] / count[c] : mean;
        starts[c] = first + static_cast<double>(c) * dotSeconds;
    }
    return {power, starts};
}

}  // namespace

std::vector<double> SpinGains(const std::vector<double>& relativePower,
                              const std::vector<double>& startSeconds, double dotSeconds,
                              std::optional<double> knownHz) {
    std::vector<double> gains(relativePower.size(), 1.0);
    std::optional<Fold> spin;
    if (knownHz && !relativePower.empty()) {
        spin = Fold{*knownHz, FoldedGains(relativePower, startSeconds, *knownHz,
                                          FoldBins(*knownHz, dotSeconds))};
    } else if (!knownHz) {
        spin = FindSpin(relativePower, startSeconds, dotSeconds);
    }
    if (!spin || spin->Deepest() > kShallowestDip) {
        return gains;
    }
    for (std::size_t k = 0; k < gains.size(); ++k) {
        gains[k] = spin->GainAt(startSeconds[k]);
    }
    return gains;
}

std::optional<double> SpinRateHz(const std::vector<double>& relativePower,
                                 const std::vector<double>& startSeconds, double dotSeconds) {
    if (relativePower.empty() || dotSeconds <= 0) {
        return std::nullopt;
    }
    const auto [power, starts] = OnADotGrid(relativePower, startSeconds, dotSeconds);
    const std::optional<Fold> spin = FindSpin(power, starts, dotSeconds);
    return spin ? std::optional<double>(spin->hz) : std::nullopt;
}

}  // namespace quorix::dsp
