// The keying's timing: the length of a dot, and slots a dot long lined up with the keying.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "keying.h"
#include "keying_runs.h"
#include "window_sums.h"

namespace quorix::dsp {
namespace {

// Speed search.
constexpr double kWorstRunFit = 0.09;  // a stray run costs no more than this
constexpr double kFastestWpm = 45;
constexpr double kSlowestWpm = 9;
constexpr double kWpmStep = 1.0025;  // the speeds tried, a quarter percent apart
constexpr std::size_t kMostDotsOffered = 3;
constexpr double kDistinctDotShare = 0.25;  // dots offered differ by more than this
constexpr double kLongestGapSeconds = 2.0;  // longer gaps are pauses, not Morse
constexpr std::size_t kFewestMarks = 8;
constexpr double kRefineStep = 0.0025;  // dot lengths tried when refining
constexpr double kFirstRefineRange = 0.12;
constexpr std::initializer_list<double> kWindowSeconds{0.022, 0.035, 0.05};
constexpr double kMatchedWindowShare = 0.6;  // of a dot: the window matched to a first fit
constexpr double kNarrowestWindowSeconds = 0.022;
constexpr double kWidestWindowSeconds = 0.08;

// Slot timing loop.
constexpr double kSlotNoiseQuantile = 0.2;
constexpr double kSlotMarkQuantile = 0.9;
constexpr int kPhaseSteps = 24;            // phases tried for the first slot
constexpr double kPhaseSearchSlots = 400;  // slots the phase is judged over
constexpr double kEdgeSwingShare = 0.5;    // a change this share of the swing is an edge
constexpr double kLargestEdgeError = 0.5;  // of a half slot, either way
constexpr double kLevelFollowing = 0.05;   // how fast the mark and noise levels follow
constexpr double kLevelSlots = 400;        // the slots the starting levels are judged over
constexpr double kPeriodGain = 0.004;      // how much of an edge's error changes the dot
// and moves the next slot: little, since a beacon's keying keeps its time and an edge that
// noise made up would otherwise pull the slots off the keying at weak signals
constexpr double kPhaseGain = 0.08;
constexpr double kShortestPeriod = 0.8;  // of the estimated dot
constexpr double kLongestPeriod = 1.25;
constexpr double kSettledDotChange = 0.003;       // the slots are sampled again past this change
constexpr std::size_t kFewestSettledSlots = 600;  // to measure the dot the loop settled on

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
        cost += std::min(best, kWorstRunFit);
    }
    return cost;
}

struct DotFit {
    double dot = 0;       // samples
    double cost = 1e300;  // per run
};

bool FitsBetter(const DotFit& a, const DotFit& b) {
    return a.cost < b.cost;
}

// The dot lengths at which the runs fit better than at the lengths either side, best first.
std::vector<DotFit> LocallyBestDots(std::vector<double> marks, std::vector<double> gaps,
                                    double rate) {
    // A few thousand runs tell the speed as well as all of an hour's.
    constexpr std::size_t kEnoughRuns = 3000;
    marks.resize(std::min(marks.size(), kEnoughRuns));
    gaps.resize(std::min(gaps.size(), kEnoughRuns));
    const auto runs = static_cast<double>(marks.size() + gaps.size());
    std::vector<DotFit> fits;
    for (double dot = 1.2 / kFastestWpm * rate; dot <= 1.2 / kSlowestWpm * rate; dot *= kWpmStep) {
        fits.push_back({dot, (FitCost(marks, dot, {1, 3}) + FitCost(gaps, dot, {1, 3, 7})) / runs});
    }
    std::vector<DotFit> best;
    for (std::size_t k = 0; k < fits.size(); ++k) {
        if ((k == 0 || fits[k].cost < fits[k - 1].cost) &&
            (k + 1 == fits.size() || fits[k].cost <= fits[k + 1].cost)) {
            best.push_back(fits[k]);
        }
    }
    std::sort(best.begin(), best.end(), FitsBetter);
    return best;
}

std::vector<DotFit> FitsWithWindow(const WindowSums& sums, double rate, double width) {
    std::vector<double> marks;
    std::vector<double> gaps;
    KeyingRuns(SmoothedAmplitude(sums, width), rate, marks, gaps);
    std::erase_if(gaps, [&](double gap) { return gap > kLongestGapSeconds * rate; });
    if (marks.size() < kFewestMarks) {
        return {};
    }
    return LocallyBestDots(marks, gaps, rate);
}

// The best fit first, then the next best fits of other lengths.
std::vector<double> DistinctDots(const DotFit& best, std::vector<DotFit> others) {
    std::sort(others.begin(), others.end(), FitsBetter);
    std::vector<double> dots{best.dot};
    for (const DotFit& fit : others) {
        const bool distinct = std::all_of(dots.begin(), dots.end(), [&](double dot) {
            return std::abs(fit.dot / dot - 1) > kDistinctDotShare;
        });
        if (distinct && dots.size() < kMostDotsOffered) {
            dots.push_back(fit.dot);
        }
    }
    return dots;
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
                const double first = start + p * period / kPhases;
                WindowSums::Complex boundary = sums.At(first);
                double previous = WindowSums::Magnitude(boundary - sums.At(first - period));
                double contrast = 0;
                for (int k = 1; k <= kWindowSlots; ++k) {
                    const WindowSums::Complex next = sums.At(first + k * period);
                    const double current = WindowSums::Magnitude(next - boundary);
                    contrast += std::abs(current - previous);
                    previous = current;
                    boundary = next;
                }
                best = std::max(best, contrast);
            }
            total += best;
        }
        return total / period;
    };
    double bestPeriod = dotSeconds * rate;
    double bestSharpness = -1;
    for (double factor = 1 - range; factor <= 1 + range; factor += kRefineStep) {
        const double period = dotSeconds * rate * factor;
        const double value = sharpness(period);
        if (value > bestSharpness) {
            bestSharpness = value;
            bestPeriod = period;
        }
    }
    return bestPeriod / rate;
}

// The first slot's phase: the one whose slots differ most from their neighbours lines up
// with the keying.
double BestPhase(const WindowSums& sums, double period) {
    const double end = static_cast<double>(sums.size());
    const auto contrast = [&](double phase) {
        double total = 0;
        double previous = sums.Amplitude(phase, phase + period);
        for (double t = phase + period; t + period <= std::min(end, kPhaseSearchSlots * period);
             t += period) {
            const double current = sums.Amplitude(t, t + period);
            total += std::abs(current - previous);
            previous = current;
        }
        return total;
    };
    double bestPhase = 0;
    double bestContrast = -1;
    for (int i = 0; i < kPhaseSteps; ++i) {
        const double phase = period * i / static_cast<double>(kPhaseSteps);
        const double value = contrast(phase);
        if (value > bestContrast) {
            bestContrast = value;
            bestPhase = phase;
        }
    }
    return bestPhase;
}

// Slots a dot long, one after another, kept in line with the keying by an edge loop: the
// window straddling two unlike slots shows how far off their boundary is, which moves the
// next slot and, a little, the dot length. Mark and noise levels follow the signal.
class SlotClock {
  public:
    SlotClock(const WindowSums& sums, double dotSeconds, double rate, double phase)
        : sums_(sums),
          end_(static_cast<double>(sums.size())),
          shortest_(kShortestPeriod * dotSeconds * rate),
          longest_(kLongestPeriod * dotSeconds * rate),
          period_(dotSeconds * rate),
          t_(phase),
          previous_(Amplitude(phase - period_)) {
        // The levels where the loop starts, which it follows from there: over a whole pass the
        // loud middle would set the mark level far over the weak keying at its start, and no
        // edge there would count.
        const double period = period_;
        std::vector<float> rough;  // slots at an arbitrary phase
        for (double t = 0; t + period <= std::min(end_, kLevelSlots * period); t += period) {
            rough.push_back(static_cast<float>(Amplitude(t)));
        }
        noiseLevel_ = Quantile(rough, kSlotNoiseQuantile);
        markLevel_ = Quantile(rough, kSlotMarkQuantile);
    }

    bool HasSlot() const { return t_ + period_ <= end_; }
    double lastStart() const { return lastStart_; }

    // The energy of the next slot; then moves on by a slot.
    double Tick() {
        const double current = Amplitude(t_);
        lastStart_ = t_;
        const double correction = EdgeCorrection(current);
        FollowLevels(current);
        period_ -= kPeriodGain * correction;
        period_ = std::clamp(period_, shortest_, longest_);
        t_ += period_ - kPhaseGain * correction;
        previous_ = current;
        return current * current;
    }

  private:
    double Amplitude(double from) const { return sums_.Amplitude(from, from + period_); }

    // How far (in samples, signed) the boundary before this slot is off, or 0 without an edge.
    double EdgeCorrection(double current) const {
        const double swing = markLevel_ - noiseLevel_;
        if (swing <= 0 || std::abs(current - previous_) <= kEdgeSwingShare * swing) {
            return 0;
        }
        const double straddle = Amplitude(t_ - period_ / 2);
        const double error =
            (straddle - (current + previous_) / 2) / swing * (current > previous_ ? 1.0 : -1.0);
        return std::clamp(error, -kLargestEdgeError, kLargestEdgeError) * 2 * period_;
    }

    void FollowLevels(double current) {
        const double level = (markLevel_ + noiseLevel_) / 2;
        if (current > level) {
            markLevel_ += kLevelFollowing * (current - markLevel_);
        } else {
            noiseLevel_ += kLevelFollowing * (current - noiseLevel_);
        }
    }

    const WindowSums& sums_;
    double end_;
    double shortest_;
    double longest_;
    double period_;
    double t_;
    double previous_;
    double lastStart_ = 0;
    double noiseLevel_ = 0;
    double markLevel_ = 0;
};

// Slots a dot long over the whole baseband, from the phase that lines up best with the keying.
SlotSeries SlotsAlong(const Baseband& baseband, const WindowSums& sums, double dotSeconds) {
    SlotSeries slots;
    slots.dotSeconds = dotSeconds;
    const double rate = baseband.sampleRate;
    const double period = dotSeconds * rate;
    if (static_cast<double>(sums.size()) < 4 * period) {
        return slots;
    }
    SlotClock clock(sums, dotSeconds, rate, BestPhase(sums, period));
    while (clock.HasSlot()) {
        const double energy = clock.Tick();
        slots.energy.push_back(static_cast<float>(energy));
        slots.startSeconds.push_back(baseband.startSeconds + clock.lastStart() / rate -
                                     baseband.delaySeconds);
    }
    return slots;
}

// The dot length the slot loop settled on: the slots' mean length over their later half, when
// that is long enough to tell it better than the first measure did.
double SettledDotSeconds(const SlotSeries& slots) {
    const std::size_t count = slots.startSeconds.size();
    if (count < 2 * kFewestSettledSlots) {
        return slots.dotSeconds;
    }
    const std::size_t half = count / 2;
    return (slots.startSeconds[count - 1] - slots.startSeconds[half]) /
           static_cast<double>(count - 1 - half);
}

}  // namespace

std::vector<double> EstimateDotSeconds(const Baseband& baseband) {
    const double rate = baseband.sampleRate;
    if (baseband.samples.size() < static_cast<std::size_t>(2 * rate)) {
        return {};
    }
    const WindowSums sums(baseband);
    // Runs measured through windows of several widths, each fit then measured again through a
    // window matched to its dot; the fit that explains its runs best wins. A narrow window
    // suits fast keying, a wide one weak signals. Weak keying fits a fraction of its dot
    // about as well as the dot: the next best fits are offered too.
    DotFit best;
    std::vector<DotFit> others;
    for (const double seconds : kWindowSeconds) {
        const std::vector<DotFit> rough = FitsWithWindow(sums, rate, seconds * rate);
        if (rough.empty()) {
            continue;
        }
        const std::vector<DotFit> matched =
            FitsWithWindow(sums, rate,
                           std::clamp(kMatchedWindowShare * rough.front().dot,
                                      kNarrowestWindowSeconds * rate, kWidestWindowSeconds * rate));
        if (!matched.empty() && matched.front().cost < best.cost) {
            best = matched.front();
        }
        others.insert(others.end(), rough.begin(), rough.end());
        others.insert(others.end(), matched.begin(), matched.end());
    }
    if (best.dot <= 0) {
        return {};
    }
    std::vector<double> dots;
    for (const double dot : DistinctDots(best, others)) {
        dots.push_back(RefineDot(sums, rate, dot / rate, kFirstRefineRange));
    }
    return dots;
}

double RefineDotSeconds(const Baseband& baseband, double dotSeconds, double range) {
    return RefineDot(WindowSums(baseband), baseband.sampleRate, dotSeconds, range);
}

SlotSeries SampleSlots(const Baseband& baseband, double dotSeconds) {
    const WindowSums sums(baseband);
    SlotSeries slots = SlotsAlong(baseband, sums, dotSeconds);
    // A dot measured a little off costs the slots their first minute while the loop pulls it
    // in; sampled again at the dot the loop settled on, they line up from the start.
    const double settled = SettledDotSeconds(slots);
    if (std::abs(settled / dotSeconds - 1) > kSettledDotChange) {
        slots = SlotsAlong(baseband, sums, settled);
    }
    return slots;
}

SlotSeries SampleEvenSlots(const Baseband& baseband, double dotSeconds, double offsetSeconds) {
    const WindowSums sums(baseband);
    const double rate = baseband.sampleRate;
    const double period = dotSeconds * rate;
    SlotSeries slots;
    slots.dotSeconds = dotSeconds;
    WindowSums::Complex boundary = sums.At(offsetSeconds * rate);
    for (double start = offsetSeconds * rate; start + period <= static_cast<double>(sums.size());
         start += period) {
        const WindowSums::Complex next = sums.At(start + period);
        slots.energy.push_back(static_cast<float>(std::norm(next - boundary)));
        slots.startSeconds.push_back(baseband.startSeconds + start / rate - baseband.delaySeconds);
        boundary = next;
    }
    return slots;
}

}  // namespace quorix::dsp
