#include "spin_history.h"

#include <algorithm>
#include <cmath>

#include "spin_nulls.h"

namespace quorix::dsp {
namespace {

// Three minutes hold a few hundred turns of a spin, which tells its rate to well within a
// bin's slip over a stretch; a minute is as few as tells it better than one stretch.
constexpr double kLongestHistorySeconds = 180;
constexpr double kShortestHistorySeconds = 60;
// A spin's rate told from one look to the next within this, this many looks in a row.
constexpr double kSteadyRateHz = 0.002;
constexpr int kFewestLooksAgreeing = 5;

}  // namespace

void SpinHistory::Add(const CwDecoding& decoding, double offsetSeconds, double untilSeconds) {
    const double after = seconds_.empty() ? -1e300 : seconds_.back();
    for (std::size_t k = 0; k < decoding.slotSeconds.size(); ++k) {
        const double seconds = offsetSeconds + decoding.slotSeconds[k];
        if (seconds > after && seconds < untilSeconds) {
            seconds_.push_back(seconds);
            relativePower_.push_back(decoding.slotRelativePower[k]);
        }
    }
    if (seconds_.empty()) {
        return;
    }
    const auto old = std::lower_bound(seconds_.begin(), seconds_.end(),
                                      seconds_.back() - kLongestHistorySeconds);
    const auto dropped = old - seconds_.begin();
    seconds_.erase(seconds_.begin(), old);
    relativePower_.erase(relativePower_.begin(), relativePower_.begin() + dropped);
}

void SpinHistory::Clear() {
    seconds_.clear();
    relativePower_.clear();
    looksAgreeing_ = 0;
}

std::optional<double> SpinHistory::RateHz(double dotSeconds) {
    if (seconds_.empty() || seconds_.back() - seconds_.front() < kShortestHistorySeconds) {
        return std::nullopt;
    }
    const std::optional<double> rate = SpinRateHz(relativePower_, seconds_, dotSeconds);
    if (!rate) {
        looksAgreeing_ = 0;
        return std::nullopt;
    }
    looksAgreeing_ = std::abs(*rate - lastRateHz_) <= kSteadyRateHz ? looksAgreeing_ + 1 : 1;
    lastRateHz_ = *rate;
    return looksAgreeing_ >= kFewestLooksAgreeing ? rate : std::nullopt;
}

}  // namespace quorix::dsp
