// The keying's timing measured from its marks and gaps.
#include "keying_model.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "keying_runs.h"
#include "window_sums.h"

namespace quorix::dsp {
namespace {

constexpr std::initializer_list<double> kWindowSeconds{0.022, 0.035, 0.05};
constexpr double kMatchedWindowShare = 0.6;  // of a dot: the window matched to a first fit
constexpr double kNarrowestWindowSeconds = 0.022;
constexpr double kWidestWindowSeconds = 0.08;
constexpr std::size_t kEnoughRuns = 3000;   // tell the timing as well as all of an hour's
constexpr double kLongestGapSeconds = 2.0;  // longer gaps are pauses, not Morse
constexpr std::size_t kFewestMarks = 24;
constexpr std::size_t kFewestGaps = 8;
constexpr std::size_t kMostModels = 3;
constexpr double kDistinctDotShare = 0.2;  // models offered differ in their dots by more

// The mark fit: dots and dashes, the dash this many dots long.
constexpr double kWorstRunFit = 0.09;  // a stray mark costs no more than this
// Marks of noise alone fit no better than this (0.07 and over; keying at -6 dB 0.03 at most).
constexpr double kWorstMarkFit = 0.055;
constexpr double kLightestDash = 2.4;
constexpr double kHeaviestDash = 4.4;
constexpr double kDashStep = 0.2;
constexpr double kDotStep = 1.01;
constexpr double kFineDashStep = 0.02;
constexpr double kFineDotStep = 1.001;

// Gaps shorter than this many dots (or element gaps) part elements; longer ones characters.
constexpr double kElementGapsBelow = 1.8;
constexpr double kShortestElementGap = 0.3;
// A mark and the gap after it are paired where the gap is this long at least: noise that
// breaks a mark leaves shorter ones.
constexpr double kShortestPairedGap = 0.6;
constexpr double kShortestCharacterGap = 2;  // in element gaps
// Word gaps are told from character gaps where they stand this far apart and are this common.
constexpr double kWordGapRatio = 1.5;
constexpr double kLongestWordGapRatio = 4;
constexpr double kFewestWordGapShare = 0.03;
constexpr double kTextbookWordGapUnits = 4;  // a word gap over a character gap
constexpr double kSpreadOfMedianDeviation = 1.4826;

// Textbook keying, within what noise makes of the measures (in units).
constexpr double kTextbookDashUnits = 3;
constexpr double kTextbookDashTolerance = 0.1;
constexpr double kTextbookCharacterGapUnits = 3;
constexpr double kTextbookCharacterGapTolerance = 0.6;
constexpr double kTextbookShortestWordGapUnits = 5.5;
constexpr double kTextbookLongestWordGapUnits = 9;

struct MarkFit {
    double dot = 0;
    double dash = 0;
    double cost = 1e300;  // per mark
};

double Median(std::vector<double> values) {
    return Quantile(std::vector<float>(values.begin(), values.end()), 0.5);
}

double MarkCost(const std::vector<double>& logMarks, double logDot, double logDash) {
    double cost = 0;
    for (const double mark : logMarks) {
        const double dot = mark - logDot;
        const double dash = mark - logDash;
        cost += std::min({dot * dot, dash * dash, kWorstRunFit});
    }
    return cost / static_cast<double>(logMarks.size());
}

MarkFit FitOver(const std::vector<double>& logMarks, double fromDot, double toDot, double dotStep,
                double fromDash, double toDash, double dashStep) {
    MarkFit best;
    for (double dot = fromDot; dot <= toDot; dot *= dotStep) {
        for (double dash = fromDash; dash <= toDash + 1e-9; dash += dashStep) {
            const double cost = MarkCost(logMarks, std::log(dot), std::log(dot * dash));
            if (cost < best.cost) {
                best = {dot, dash, cost};
            }
        }
    }
    return best;
}

// The dots and dash weights that explain the marks better than the dots either side, best
// first: a coarse search, then a fine one around each. Weak keying broken into short runs
// fits a fraction of its dot about as well as the dot.
std::vector<MarkFit> FitMarks(const std::vector<double>& marks, double fastest, double slowest) {
    std::vector<double> logMarks;
    for (std::size_t k = 0; k < std::min(marks.size(), kEnoughRuns); ++k) {
        logMarks.push_back(std::log(marks[k]));
    }
    std::vector<MarkFit> coarse;
    for (double dot = fastest; dot <= slowest; dot *= kDotStep) {
        coarse.push_back(
            FitOver(logMarks, dot, dot, kDotStep, kLightestDash, kHeaviestDash, kDashStep));
    }
    std::vector<MarkFit> fits;
    for (std::size_t k = 0; k < coarse.size(); ++k) {
        if ((k == 0 || coarse[k].cost < coarse[k - 1].cost) &&
            (k + 1 == coarse.size() || coarse[k].cost <= coarse[k + 1].cost)) {
            MarkFit fine =
                FitOver(logMarks, coarse[k].dot / kDotStep, coarse[k].dot * kDotStep, kFineDotStep,
                        std::max(kLightestDash, coarse[k].dash - kDashStep),
                        std::min(kHeaviestDash, coarse[k].dash + kDashStep), kFineDashStep);
            fine.dash *= fine.dot;
            fits.push_back(fine);
        }
    }
    std::sort(fits.begin(), fits.end(),
              [](const MarkFit& a, const MarkFit& b) { return a.cost < b.cost; });
    return fits;
}

struct Runs {
    std::vector<double> marks;
    std::vector<double> gaps;
    std::vector<MarkAndGap> pairs;
};

Runs RunsWithWindow(const WindowSums& sums, double rate, double width) {
    Runs runs;
    KeyingRuns(SmoothedAmplitude(sums, width), rate, runs.marks, runs.gaps, &runs.pairs);
    std::erase_if(runs.gaps, [&](double gap) { return gap > kLongestGapSeconds * rate; });
    return runs;
}

// The split of sorted values (in logs) into a lower and an upper class that leaves each class
// tightest (Otsu's): the index of the upper class's first value.
std::size_t TightestSplit(const std::vector<double>& sorted) {
    std::vector<double> logs;
    for (const double value : sorted) {
        logs.push_back(std::log(value));
    }
    double total = 0;
    for (const double value : logs) {
        total += value;
    }
    const auto count = static_cast<double>(logs.size());
    double lower = 0;
    double best = -1;
    std::size_t split = logs.size();
    for (std::size_t k = 1; k < logs.size(); ++k) {
        lower += logs[k - 1];
        const auto n = static_cast<double>(k);
        const double difference = lower / n - (total - lower) / (count - n);
        const double between = n * (count - n) * difference * difference;
        if (between > best) {
            best = between;
            split = k;
        }
    }
    return split;
}

// The standard deviation of values around their median, from the median deviation: stray
// values do not sway it.
double SpreadAround(const std::vector<double>& values, double median) {
    std::vector<double> deviation;
    for (const double value : values) {
        deviation.push_back(std::abs(value - median));
    }
    return kSpreadOfMedianDeviation * Median(deviation);
}

// The longer gaps split into those between characters and those between words: the split
// that leaves each class tightest, where words stand apart from characters.
void MeasureCharacterAndWordGaps(std::vector<double> longer, KeyingModel& model) {
    std::size_t split = TightestSplit(longer);
    // Gaps between characters are the commonest of the longer gaps. A split that leaves most
    // of them above it has split off gaps that noise made (a mark lost merges the gaps either
    // side): those are set aside and the rest split again.
    if (2 * split < longer.size() && longer.size() - split >= kFewestGaps) {
        longer.erase(longer.begin(), longer.begin() + static_cast<std::ptrdiff_t>(split));
        split = TightestSplit(longer);
    }
    const std::vector<double> character(longer.begin(),
                                        longer.begin() + static_cast<std::ptrdiff_t>(split));
    const std::vector<double> word(longer.begin() + static_cast<std::ptrdiff_t>(split),
                                   longer.end());
    const bool wordsapart = !word.empty() && !character.empty() &&
                            static_cast<double>(word.size()) >=
                                kFewestWordGapShare * static_cast<double>(longer.size()) &&
                            Median(word) >= kWordGapRatio * Median(character);
    const std::vector<double>& characters = wordsapart ? character : longer;
    model.characterGap = Median(characters);
    model.characterGapSpread = SpreadAround(characters, model.characterGap);
    model.wordGap =
        wordsapart ? Median(word) : model.characterGap + kTextbookWordGapUnits * model.Unit();
}

// The gaps' three kinds: between elements, characters and words.
bool MeasureGaps(std::vector<double> gaps, KeyingModel& model) {
    std::sort(gaps.begin(), gaps.end());
    std::vector<double> element;
    std::vector<double> longer;
    for (const double gap : gaps) {
        if (gap < kShortestElementGap * model.dot) {
            continue;
        }
        (gap < kElementGapsBelow * model.dot ? element : longer).push_back(gap);
    }
    if (element.size() < kFewestGaps || longer.size() < kFewestGaps) {
        return false;
    }
    model.elementGap = Median(element);
    model.elementGapSpread = SpreadAround(element, model.elementGap);
    // Noise that parts a mark or keys a moment in a gap leaves gaps just past the element
    // gaps; characters stand further apart.
    std::erase_if(longer,
                  [&](double gap) { return gap < kShortestCharacterGap * model.elementGap; });
    if (longer.size() < kFewestGaps) {
        return false;
    }
    // Fades and pauses leave gaps longer than any word gap: most of the longer gaps part
    // characters, and a word gap is at most a few of those.
    const double typical = Median(longer);
    std::erase_if(longer, [&](double gap) { return gap > kLongestWordGapRatio * typical; });
    MeasureCharacterAndWordGaps(longer, model);
    return true;
}

// Weak keying measures marks short, dashes more than dots (noise breaks them), but a threshold
// moves a mark's end and the next gap's start alike: a mark and the element gap after it keep
// their length. The dash is measured again as the dot and what a dash with its gap lasts more
// than a dot with its gap.
void MeasureDashWithGap(const std::vector<MarkAndGap>& pairs, KeyingModel& model) {
    const double between = std::log(std::sqrt(model.dot * model.dash));
    std::vector<double> dotPeriods;
    std::vector<double> dashPeriods;
    for (const MarkAndGap& pair : pairs) {
        if (pair.gap < kShortestPairedGap * model.dot ||
            pair.gap >= kElementGapsBelow * model.dot) {
            continue;
        }
        (std::log(pair.mark) < between ? dotPeriods : dashPeriods).push_back(pair.mark + pair.gap);
    }
    if (dotPeriods.size() < kFewestGaps || dashPeriods.size() < kFewestGaps) {
        return;
    }
    const double dash = model.dot + Median(dashPeriods) - Median(dotPeriods);
    model.dash = std::clamp(dash, kLightestDash * model.dot, kHeaviestDash * model.dot);
}

KeyingModel InSeconds(KeyingModel model, double rate) {
    for (double* seconds : {&model.dot, &model.dash, &model.elementGap, &model.characterGap,
                            &model.elementGapSpread, &model.characterGapSpread, &model.wordGap}) {
        *seconds /= rate;
    }
    return model;
}

}  // namespace

bool KeyingModel::IsTextbook() const {
    const double unit = Unit();
    const double stretch = (dot - elementGap) / 2;  // marks gain it, gaps lose it
    const double dashUnits = (dash - stretch) / unit;
    const double characterGapUnits = (characterGap + stretch) / unit;
    const double wordGapUnits = (wordGap + stretch) / unit;
    return std::abs(dashUnits - kTextbookDashUnits) <= kTextbookDashTolerance &&
           std::abs(characterGapUnits - kTextbookCharacterGapUnits) <=
               kTextbookCharacterGapTolerance &&
           wordGapUnits >= kTextbookShortestWordGapUnits &&
           wordGapUnits <= kTextbookLongestWordGapUnits;
}

std::vector<KeyingModel> EstimateKeyingModels(const Baseband& baseband, double fastestDot,
                                              double slowestDot) {
    const double rate = baseband.sampleRate;
    if (baseband.samples.size() < static_cast<std::size_t>(2 * rate)) {
        return {};
    }
    const WindowSums sums(baseband);
    // As for the speed: runs through windows of several widths, each first fit measured again
    // through a window matched to its dot; the fits that explain their marks best win.
    std::vector<std::pair<MarkFit, std::size_t>> fits;  // and the runs they fit
    std::vector<Runs> runs;
    for (const double seconds : kWindowSeconds) {
        const Runs rough = RunsWithWindow(sums, rate, seconds * rate);
        if (rough.marks.size() < kFewestMarks) {
            continue;
        }
        const std::vector<MarkFit> first =
            FitMarks(rough.marks, fastestDot * rate, slowestDot * rate);
        if (first.empty() || first.front().cost > kWorstMarkFit) {
            continue;  // noise: its runs fit no keying
        }
        Runs matched =
            RunsWithWindow(sums, rate,
                           std::clamp(kMatchedWindowShare * first.front().dot,
                                      kNarrowestWindowSeconds * rate, kWidestWindowSeconds * rate));
        if (matched.marks.size() < kFewestMarks) {
            continue;
        }
        for (const MarkFit& fit : FitMarks(matched.marks, fastestDot * rate, slowestDot * rate)) {
            if (fit.cost <= kWorstMarkFit) {
                fits.emplace_back(fit, runs.size());
            }
        }
        runs.push_back(std::move(matched));
    }
    std::sort(fits.begin(), fits.end(),
              [](const auto& a, const auto& b) { return a.first.cost < b.first.cost; });
    std::vector<KeyingModel> models;
    for (const auto& [fit, from] : fits) {
        const double dot = fit.dot;
        const bool distinct = std::all_of(models.begin(), models.end(), [&](const KeyingModel& m) {
            return std::abs(dot / (m.dot * rate) - 1) > kDistinctDotShare;
        });
        KeyingModel model;
        model.dot = fit.dot;
        model.dash = fit.dash;
        if (!distinct || models.size() >= kMostModels || !MeasureGaps(runs[from].gaps, model)) {
            continue;
        }
        MeasureDashWithGap(runs[from].pairs, model);
        models.push_back(InSeconds(model, rate));
    }
    return models;
}

}  // namespace quorix::dsp
