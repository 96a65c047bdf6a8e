#include "receiver_gain.h"

#include <algorithm>
#include <cmath>

#include "window_sums.h"

namespace quorix::dsp {
namespace {

// Blocks of at least this long: shorter than the AGC's decay after a mark, long enough for a
// spectrum of some twenty bins across the band.
constexpr double kShortestBlockSeconds = 0.01;
constexpr double kLowestHz = 200;
constexpr double kHighestHz = 3000;
constexpr double kNyquistMarginHz = 50;
// The floor of a block, the median of its bins, scatters; this many blocks either side are
// averaged.
constexpr std::size_t kSmoothingBlocks = 3;
// The gain swings where its floor's tenth and ninetieth percentiles lie this far apart (3 dB).
constexpr double kSwingingRatio = 2.0;
constexpr double kTinyPower = 1e-30;

std::size_t BlockSize(int rate) {
    std::size_t size = 16;
    while (static_cast<double>(size) < kShortestBlockSeconds * rate) {
        size *= 2;
    }
    return size;
}

}  // namespace

ReceiverGain::ReceiverGain(int sampleRate)
    : spectrum_(BlockSize(sampleRate)),
      blockSeconds_(static_cast<double>(BlockSize(sampleRate)) / sampleRate) {
    const double binHz = static_cast<double>(sampleRate) / static_cast<double>(spectrum_.size());
    const double highest = std::min(kHighestHz, sampleRate / 2.0 - kNyquistMarginHz);
    firstBin_ = static_cast<std::size_t>(std::max(1.0, std::floor(kLowestHz / binHz)));
    lastBin_ = std::max(firstBin_, static_cast<std::size_t>(std::floor(highest / binHz)));
    block_.reserve(spectrum_.size());
}

void ReceiverGain::Add(std::span<const float> samples) {
    for (const float sample : samples) {
        block_.push_back(sample);
        if (block_.size() == spectrum_.size()) {
            AddBlock();
        }
    }
}

void ReceiverGain::AddBlock() {
    const std::vector<float>& power = spectrum_.Power(block_);
    std::vector<float> band(power.begin() + static_cast<std::ptrdiff_t>(firstBin_),
                            power.begin() + static_cast<std::ptrdiff_t>(lastBin_ + 1));
    floor_.push_back(std::max(kTinyPower, Quantile(band, 0.5)));
    block_.clear();
}

void ReceiverGain::Finish() {
    floor_ = RunningMean(floor_, kSmoothingBlocks);
    const double low = Quantile(floor_, 0.1);
    const double high = Quantile(floor_, 0.9);
    swings_ = !floor_.empty() && high > kSwingingRatio * low;
    const double usual = Quantile(floor_, 0.5);
    for (double& level : floor_) {
        level = std::sqrt(level / usual);
    }
}

double ReceiverGain::AmplitudeAt(double seconds) const {
    if (!swings_) {
        return 1;
    }
    const double at =
        std::clamp(seconds / blockSeconds_ - 0.5, 0.0, static_cast<double>(floor_.size() - 1));
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, floor_.size() - 1);
    const double share = at - static_cast<double>(below);
    return (1 - share) * floor_[below] + share * floor_[above];
}

}  // namespace quorix::dsp
