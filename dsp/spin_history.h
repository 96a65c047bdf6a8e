#pragma once

#include <optional>
#include <vector>

#include "cw_decoder.h"

namespace quorix::dsp {

// The slots' power relative to the signal, as the stretches of a stream read them, over the
// last few minutes: a spinning satellite's rate is told from these far more closely than from
// one stretch, whose dips then fall where the rate puts them.
class SpinHistory {
  public:
    // The slots of a decoding whose stream time (`offsetSeconds` on from the decoding's) lies
    // after those added before and before `untilSeconds`.
    void Add(const CwDecoding& decoding, double offsetSeconds, double untilSeconds);
    void Clear();
    // The spin's rate once the history is long enough to tell it, where steady dips are found
    // at the same rate from one look to the next: noise folds into dips at rates that wander.
    std::optional<double> RateHz(double dotSeconds);

  private:
    std::vector<double> seconds_;
    std::vector<double> relativePower_;
    double lastRateHz_ = 0;
    int looksAgreeing_ = 0;
};

}  // namespace quorix::dsp
