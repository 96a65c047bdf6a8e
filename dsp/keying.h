#pragma once

#include <optional>
#include <span>
#include <vector>

#include "baseband.h"

namespace quorix::dsp {

// The length of one dot, from the lengths of the marks and gaps: every element and gap of
// machine-sent Morse is one, three or seven dots long. The best fit first, then a few lengths
// that fit nearly as well; empty when no keying is found.
std::vector<double> EstimateDotSeconds(const Baseband& baseband);

// The dot length within `range` (a fraction) of a first estimate at which one-dot slots line
// up best with the keying edges.
double RefineDotSeconds(const Baseband& baseband, double dotSeconds, double range);

// One keying slot a dot long: its energy after a filter matched to the dot, and its start.
struct SlotSeries {
    std::vector<float> energy;
    std::vector<double> startSeconds;
    double dotSeconds = 0;
    double characterGapDots = 3;  // the gaps between characters, in dots
    // A spinning satellite's rate where it is known from longer before: only its dips are
    // measured here.
    std::optional<double> spinHz;
};

// Samples the baseband once per dot, aligned to the keying edges and following slow changes
// of speed and timing with a loop driven by the edges; sampled again at the dot length the loop
// settled on where that differs from the one given (`dotSeconds` of the result).
SlotSeries SampleSlots(const Baseband& baseband, double dotSeconds);

// Slots a dot long laid end to end from `offsetSeconds` into the baseband, at a steady pace.
SlotSeries SampleEvenSlots(const Baseband& baseband, double dotSeconds, double offsetSeconds);

// Local noise floor and signal level of each slot, from the slots around it, so decisions
// follow fading and the noise; and the log-likelihood ratio of key-down against key-up.
struct SlotLikelihoods {
    std::vector<float> logLikelihoodRatio;
    std::vector<float> signalToNoise;  // signal energy over noise energy in the slot
    // The slot's energy over the signal level near it (about 1 key-down, 0 key-up, less in a
    // spin's dip; 0 where no signal stands clear).
    std::vector<float> relativePower;
    bool signalFound = false;
};

SlotLikelihoods WeighSlots(const SlotSeries& slots);

// Slots laid in turn from several phases of the dot (windows a dot long starting at each
// share of it), weighed alike: the signal level at each place is the one the phase that lines
// up best with the keying there sees. Laid in turn as the phases are.
SlotLikelihoods WeighPhases(std::span<const SlotSeries> phases);

// A slot whose nearby signal energy stands this far above the noise holds keying.
inline constexpr double kClearSignalToNoise = 6.0;

}  // namespace quorix::dsp
