#include "tone_tracker.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>

#include "hann_spectrum.h"
#include "window_sums.h"

namespace quorix::dsp {
namespace {

constexpr double kGridHz = 4.0;  // the path moves on a grid this fine
// The path follows a tone this fast: Doppler near the closest approach of a low pass at 437 MHz.
constexpr double kFastestSlewHzPerSecond = 120;
constexpr double kStepPenalty = 0.35;     // per grid cell moved
constexpr double kAvoidHalfWidthHz = 40;  // an avoided track's cells, either way
constexpr double kOutsideHint = -1e9;     // the start score of a cell far from the hint
constexpr std::size_t kDecisionLag = 40;
constexpr std::size_t kSmallestBlock = 1024;  // spectra of at least half a second
constexpr double kNyquistMarginHz = 50;       // the band stops this far below half the rate
constexpr double kPeakSearchCells = 1.5;      // the peak is sought this far from its cell
constexpr double kTinyPower = 1e-30;          // keeps logarithms finite
// The noise floor is the median of stretches of bins this wide: wider than a keyed tone's
// spectrum, narrower than a receiver's CW filter.
constexpr double kFloorStretchHz = 50;
constexpr std::size_t kFewestFloorBins = 8;
// A tone is heard in a hop where its bin stands this far over the floor (13 dB): noise alone
// seldom does, a keyed beacon at -8 dB in 2500 Hz by 20 dB.
constexpr double kHeardOverFloor = 20;
constexpr double kLargestPeakOffset = 0.5;    // of a bin, from the parabola
constexpr std::size_t kMedianHalfWindow = 2;  // hops either side, smoothing the track
constexpr std::size_t kMeanHalfWindow = 4;

std::size_t BlockSize(int sampleRate) {
    std::size_t size = kSmallestBlock;
    while (size < static_cast<std::size_t>(sampleRate) / 2) {
        size *= 2;
    }
    return size;
}

// Viterbi over grid cells with a fixed decision lag, so memory stays flat however long the
// recording: each hop's cell is decided kDecisionLag hops later.
class PeakPath {
  public:
    // `start` is each cell's score before the first hop; `maxStep` the most cells a hop moves.
    PeakPath(std::vector<double> start, int maxStep)
        : score_(std::move(start)), next_(score_.size()), maxStep_(maxStep) {
        for (int move = -maxStep_; move <= maxStep_; ++move) {
            penalty_.push_back(kStepPenalty * std::abs(move));
        }
    }

    // The inner loop runs for every cell of every hop of every stretch a live receiver
    // decodes: the moves' bounds and penalties are worked out before it.
    void Step(const std::vector<double>& evidence) {
        const int cells = static_cast<int>(score_.size());
        std::vector<std::int8_t> from(score_.size());
        for (int c = 0; c < cells; ++c) {
            const int firstMove = std::max(-maxStep_, -c);
            const int lastMove = std::min(maxStep_, cells - 1 - c);
            const double* previous = score_.data() + c;
            const double* penalty = penalty_.data() + maxStep_;
            double best = -1e300;
            int bestMove = 0;
            for (int move = firstMove; move <= lastMove; ++move) {
                const double candidate = previous[move] - penalty[move];
                if (candidate > best) {
                    best = candidate;
                    bestMove = move;
                }
            }
            next_[c] = best + evidence[c];
            from[c] = static_cast<std::int8_t>(bestMove);
        }
        score_.swap(next_);
        const double top = *std::max_element(score_.begin(), score_.end());
        for (double& s : score_) {
            s -= top;
        }
        history_.push_back(std::move(from));
    }

    // Cells decided so far, oldest first; `all` decides the rest at the end.
    std::vector<int> Decide(bool all) {
        std::vector<int> decided;
        if (history_.empty() || (!all && history_.size() <= kDecisionLag)) {
            return decided;
        }
        int cell =
            static_cast<int>(std::max_element(score_.begin(), score_.end()) - score_.begin());
        std::vector<int> path(history_.size());
        for (std::size_t i = history_.size(); i-- > 0;) {
            path[i] = cell;
            cell += history_[i][static_cast<std::size_t>(cell)];
        }
        const std::size_t keep = all ? path.size() : path.size() - kDecisionLag;
        decided.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(keep));
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(keep));
        return decided;
    }

  private:
    std::vector<double> score_;
    std::vector<double> next_;
    std::vector<double> penalty_;  // of each move, from -maxStep_
    std::deque<std::vector<std::int8_t>> history_;
    int maxStep_;
};

struct HopSpectrum {
    double seconds;
    std::vector<float> band;       // power of the FFT bins in the search band
    std::vector<float> overFloor;  // each grid cell's strongest bin over the noise around it
};

// The searched band: its FFT bins and its grid cells.
struct SearchBand {
    double low;
    double binHz;
    std::size_t firstBin;
    std::size_t lastBin;
    std::size_t cells;
};

std::optional<SearchBand> BandFor(int rate, std::size_t size, const ToneSearch& search) {
    const double binHz = static_cast<double>(rate) / static_cast<double>(size);
    const double low = search.lowestHz;
    const double high = std::min(search.highestHz, rate / 2.0 - kNyquistMarginHz);
    const auto firstBin = static_cast<std::size_t>(std::max(1.0, std::floor(low / binHz)));
    const auto lastBin = static_cast<std::size_t>(std::ceil(high / binHz));
    if (lastBin <= firstBin + 2) {
        return std::nullopt;
    }
    const auto cells = static_cast<std::size_t>(std::ceil((high - low) / kGridHz)) + 1;
    return SearchBand{low, binHz, firstBin, lastBin, cells};
}

// The noise floor under each bin: the median power of stretches of bins laid end to end,
// between the middles of the two nearest on a log scale, so that a receiver's filter, which
// shapes the noise, does not read as a tone on its slopes or in its middle.
std::vector<float> LocalFloor(const std::vector<float>& power, double binHz) {
    const std::size_t width =
        std::max<std::size_t>(kFewestFloorBins, static_cast<std::size_t>(kFloorStretchHz / binHz));
    std::vector<double> logMedians;
    std::vector<float> stretch;
    for (std::size_t first = 0; first < power.size(); first += width) {
        stretch.assign(
            power.begin() + static_cast<std::ptrdiff_t>(first),
            power.begin() + static_cast<std::ptrdiff_t>(std::min(power.size(), first + width)));
        std::nth_element(stretch.begin(),
                         stretch.begin() + static_cast<std::ptrdiff_t>(stretch.size() / 2),
                         stretch.end());
        logMedians.push_back(std::log(std::max<double>(stretch[stretch.size() / 2], kTinyPower)));
    }
    std::vector<float> floor(power.size());
    const auto last = static_cast<double>(logMedians.size() - 1);
    for (std::size_t b = 0; b < power.size(); ++b) {
        const double at = std::clamp(
            (static_cast<double>(b) + 0.5) / static_cast<double>(width) - 0.5, 0.0, last);
        const auto below = static_cast<std::size_t>(at);
        const std::size_t above = std::min(below + 1, logMedians.size() - 1);
        const double share = at - static_cast<double>(below);
        floor[b] = static_cast<float>(
            std::exp((1 - share) * logMedians[below] + share * logMedians[above]));
    }
    return floor;
}

// Each cell's strongest bin over the noise floor there.
void CellRatios(const std::vector<float>& power, const std::vector<float>& floor,
                const SearchBand& band, std::vector<double>& ratios) {
    std::fill(ratios.begin(), ratios.end(), 0.0);
    for (std::size_t b = 0; b < power.size(); ++b) {
        const double f = (band.firstBin + b) * band.binHz;
        const auto cell = static_cast<std::size_t>(
            std::clamp((f - band.low) / kGridHz + 0.5, 0.0, static_cast<double>(band.cells - 1)));
        ratios[cell] = std::max(ratios[cell], static_cast<double>(power[b]) / floor[b]);
    }
}

// Each cell's evidence of a tone for the path: its strongest bin over the band's median power,
// as a logarithm. Against the band's median a louder signal stays louder wherever it is, which
// keeps the path off another station beside the beacon.
void CellEvidence(const std::vector<float>& power, const SearchBand& band,
                  std::vector<double>& evidence) {
    std::vector<float> sorted = power;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const auto median = std::max<float>(sorted[sorted.size() / 2], static_cast<float>(kTinyPower));
    CellRatios(power, std::vector<float>(power.size(), median), band, evidence);
    for (double& ratio : evidence) {
        ratio = std::log1p(ratio);
    }
}

double CellHz(const SearchBand& band, std::size_t cell) {
    return band.low + static_cast<double>(cell) * kGridHz;
}

// Before the first hop: every cell alike, or only those near the hint.
std::vector<double> StartScores(const SearchBand& band, const ToneSearch& search) {
    std::vector<double> start(band.cells, 0.0);
    for (std::size_t c = 0; search.hintHz && c < band.cells; ++c) {
        if (std::abs(CellHz(band, c) - *search.hintHz) > search.hintHalfWidthHz) {
            start[c] = kOutsideHint;
        }
    }
    return start;
}

// Cells near a tone already tried give no evidence.
void ClearAvoided(const SearchBand& band, const ToneSearch& search, double seconds,
                  std::vector<double>& evidence) {
    for (const ToneTrack& track : search.avoid) {
        const double hz = track.At(seconds);
        for (std::size_t c = 0; c < band.cells; ++c) {
            if (std::abs(CellHz(band, c) - hz) <= kAvoidHalfWidthHz) {
                evidence[c] = 0;
            }
        }
    }
}

// The strongest bin within the decided cell and its neighbours, refined by a parabola through
// the log powers.
double PeakHz(const HopSpectrum& spectrum, int cell, const SearchBand& band) {
    const double centre = CellHz(band, static_cast<std::size_t>(cell));
    std::size_t best = 0;
    float bestPower = -1;
    for (std::size_t b = 0; b < spectrum.band.size(); ++b) {
        const double f = (band.firstBin + b) * band.binHz;
        if (std::abs(f - centre) <= kPeakSearchCells * kGridHz && spectrum.band[b] > bestPower) {
            bestPower = spectrum.band[b];
            best = b;
        }
    }
    double offset = 0;
    if (best > 0 && best + 1 < spectrum.band.size()) {
        const double a = std::log(spectrum.band[best - 1] + kTinyPower);
        const double b = std::log(spectrum.band[best] + kTinyPower);
        const double c = std::log(spectrum.band[best + 1] + kTinyPower);
        const double denominator = a - 2 * b + c;
        offset = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -kLargestPeakOffset,
                                              kLargestPeakOffset)
                                 : 0;
    }
    return (band.firstBin + best + offset) * band.binHz;
}

// Whether a tone was heard in the hop at the decided cell or beside it.
bool ToneHeard(const HopSpectrum& spectrum, int cell) {
    const auto at = static_cast<std::size_t>(cell);
    const std::size_t first = at > 0 ? at - 1 : 0;
    const std::size_t last = std::min(spectrum.overFloor.size() - 1, at + 1);
    const float strongest =
        *std::max_element(spectrum.overFloor.begin() + static_cast<std::ptrdiff_t>(first),
                          spectrum.overFloor.begin() + static_cast<std::ptrdiff_t>(last + 1));
    return strongest >= kHeardOverFloor;
}

// Hops where no tone was heard (pauses, fades) take the tone of the heard hops either side,
// in proportion: the path wanders with the noise there, and smoothing would carry that into
// the keying beside.
void BridgeUnheard(const std::vector<bool>& heard, std::vector<double>& hz) {
    std::optional<std::size_t> before;
    for (std::size_t i = 0; i < hz.size(); ++i) {
        if (!heard[i]) {
            continue;
        }
        const std::size_t from = before ? *before + 1 : 0;
        for (std::size_t j = from; j < i; ++j) {
            const double share =
                before ? static_cast<double>(j - *before) / static_cast<double>(i - *before) : 1.0;
            hz[j] = before ? hz[*before] + share * (hz[i] - hz[*before]) : hz[i];
        }
        before = i;
    }
    for (std::size_t j = before ? *before + 1 : hz.size(); j < hz.size(); ++j) {
        hz[j] = hz[*before];
    }
}

std::vector<double> RunningMedian(const std::vector<double>& values, std::size_t half) {
    std::vector<double> median(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t from = i >= half ? i - half : 0;
        const std::size_t to = std::min(values.size(), i + half + 1);
        std::vector<double> window(values.begin() + static_cast<std::ptrdiff_t>(from),
                                   values.begin() + static_cast<std::ptrdiff_t>(to));
        std::nth_element(window.begin(),
                         window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2),
                         window.end());
        median[i] = window[window.size() / 2];
    }
    return median;
}

}  // namespace

double ToneTrack::At(double seconds) const {
    if (hz_.empty()) {
        return 0;
    }
    if (seconds <= seconds_.front()) {
        return hz_.front();
    }
    if (seconds >= seconds_.back()) {
        return hz_.back();
    }
    const auto upper = std::upper_bound(seconds_.begin(), seconds_.end(), seconds);
    const std::size_t i = static_cast<std::size_t>(upper - seconds_.begin());
    const double fraction = (seconds - seconds_[i - 1]) / (seconds_[i] - seconds_[i - 1]);
    return hz_[i - 1] + fraction * (hz_[i] - hz_[i - 1]);
}

double ToneTrack::Mean() const {
    double sum = 0;
    for (const double hz : hz_) {
        sum += hz;
    }
    return hz_.empty() ? 0 : sum / static_cast<double>(hz_.size());
}

ToneTrack ToneTrack::Spliced(const ToneTrack& other, double fromSeconds, double toSeconds) const {
    std::vector<std::pair<double, double>> points;
    for (std::size_t i = 0; i < hz_.size(); ++i) {
        if (seconds_[i] < fromSeconds || seconds_[i] >= toSeconds) {
            points.emplace_back(seconds_[i], hz_[i]);
        }
    }
    for (std::size_t i = 0; i < other.hz_.size(); ++i) {
        if (other.seconds_[i] >= fromSeconds && other.seconds_[i] < toSeconds) {
            points.emplace_back(other.seconds_[i], other.hz_[i]);
        }
    }
    std::sort(points.begin(), points.end());
    ToneTrack spliced;
    for (const auto& [seconds, hz] : points) {
        spliced.seconds_.push_back(seconds);
        spliced.hz_.push_back(hz);
    }
    return spliced;
}

ToneTrack TrackTone(SampleSource& source, const ToneSearch& search,
                    const std::function<void(double)>& progress) {
    const int rate = source.sampleRate();
    const std::size_t size = BlockSize(rate);
    const std::size_t hop = size / 2;
    const std::optional<SearchBand> band = BandFor(rate, size, search);
    if (!band) {
        return {};
    }
    source.Rewind();
    HannSpectrum spectrum(size);
    const double hopSeconds = static_cast<double>(hop) / rate;
    PeakPath path(StartScores(*band, search),
                  static_cast<int>(std::ceil(kFastestSlewHzPerSecond * hopSeconds / kGridHz)));
    std::deque<HopSpectrum> pending;  // spectra whose cell is not decided yet
    std::vector<double> seconds;
    std::vector<double> hz;
    std::vector<bool> heard;
    const auto decide = [&](bool all) {
        for (const int cell : path.Decide(all)) {
            seconds.push_back(pending.front().seconds);
            hz.push_back(PeakHz(pending.front(), cell, *band));
            heard.push_back(ToneHeard(pending.front(), cell));
            pending.pop_front();
        }
    };

    // Blocks overlapping by half, a spectrum each: its bins in the band as evidence per cell.
    std::vector<float> block(size, 0.0f);
    std::vector<float> chunk(hop);
    std::vector<double> evidence(band->cells);
    std::vector<double> overFloor(band->cells);
    std::size_t filled = 0;
    const std::int64_t total = source.frames();
    for (;;) {
        const std::size_t got = source.Read(std::span<float>(chunk.data(), hop - filled % hop));
        if (got == 0) {
            break;
        }
        std::copy(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got),
                  block.begin() + static_cast<std::ptrdiff_t>(size - hop + filled % hop));
        filled += got;
        if (filled % hop != 0) {
            continue;
        }
        const std::vector<float>& power = spectrum.Power(block);
        std::copy(block.begin() + static_cast<std::ptrdiff_t>(hop), block.end(), block.begin());
        HopSpectrum hopSpectrum{(static_cast<double>(filled) - size / 2.0) / rate,
                                {power.begin() + static_cast<std::ptrdiff_t>(band->firstBin),
                                 power.begin() + static_cast<std::ptrdiff_t>(band->lastBin + 1)},
                                {}};
        CellEvidence(hopSpectrum.band, *band, evidence);
        ClearAvoided(*band, search, hopSpectrum.seconds, evidence);
        path.Step(evidence);
        CellRatios(hopSpectrum.band, LocalFloor(hopSpectrum.band, band->binHz), *band, overFloor);
        hopSpectrum.overFloor.assign(overFloor.begin(), overFloor.end());
        pending.push_back(std::move(hopSpectrum));
        decide(false);
        if (progress && total > 0) {
            progress(static_cast<double>(filled) / static_cast<double>(total));
        }
    }
    decide(true);
    if (hz.empty()) {
        return {};
    }
    BridgeUnheard(heard, hz);
    return ToneTrack(std::move(seconds),
                     RunningMean(RunningMedian(hz, kMedianHalfWindow), kMeanHalfWindow));
}

}  // namespace quorix::dsp
