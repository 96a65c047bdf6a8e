/*
 * Turns a stream of samples into waterfall rows. Feed cuts the input on a fixed grid of hop_
 * samples and appends them to recent_. Each time a hop fills, MakeRow keeps the newest
 * transform-length samples, takes their power spectrum and writes the lowest bins into row_ in dB,
 * which then goes to the sink. row_ is reused, so a row is overwritten by the next one.
 */
#include "spectrum_feed.h"

#include <algorithm>
#include <cmath>

#include "hann_spectrum.h"

namespace quorix::dsp {
namespace {

// Bins about 6 Hz apart at 48 kHz: a keyed tone stands out as a trace a few pixels wide.
constexpr double kTransformSeconds = 0.17;
constexpr float kFloorDb = -150;  // silence, kept finite

// The smallest power of two from 256 that spans kTransformSeconds; at 48 kHz 0.17 s is 8160
// samples, so 8192.
std::size_t TransformSize(int sampleRate) {
    std::size_t size = 256;
    while (static_cast<double>(size) < kTransformSeconds * sampleRate) {
        size *= 2;
    }
    return size;
}

}  // namespace

SpectrumFeed::SpectrumFeed(int sampleRate)
    : transform_(std::make_unique<HannSpectrum>(TransformSize(sampleRate))),
      scale_(static_cast<float>(4 / (transform_->windowSum() * transform_->windowSum()))),
      hop_(static_cast<std::size_t>(sampleRate / kRowsPerSecond)),
      binHz_(static_cast<double>(sampleRate) / static_cast<double>(transform_->size())) {
    // Bins up to kHighestHz, capped at the half spectrum with DC; at 48 kHz with 8192 points a bin
    // is 5.86 Hz, so 513 bins.
    const auto highest =
        std::min(static_cast<std::size_t>(kHighestHz / binHz_) + 1, transform_->size() / 2 + 1);
    row_.resize(highest);
    recent_.reserve(transform_->size() + hop_);
}

SpectrumFeed::~SpectrumFeed() = default;

void SpectrumFeed::Feed(std::span<const float> samples, const RowSink& sink) {
    while (!samples.empty()) {
        // Taking no more than the rest of the hop makes a row fall on every hop boundary, however
        // the blocks are cut.
        const std::size_t take = std::min(hop_ - sinceRow_, samples.size());
        recent_.insert(recent_.end(), samples.begin(), samples.begin() + take);
        samples = samples.subspan(take);
        sinceRow_ += take;
        if (sinceRow_ == hop_) {
            sinceRow_ = 0;
            MakeRow();
            sink(row_);
        }
    }
}

void SpectrumFeed::MakeRow() {
    if (recent_.size() > transform_->size()) {
        recent_.erase(recent_.begin(),
                      recent_.end() - static_cast<std::ptrdiff_t>(transform_->size()));
    }
    const std::vector<float>& power = transform_->Power(recent_);
    for (std::size_t k = 0; k < row_.size(); ++k) {
        const float scaled = power[k] * scale_;
        // Zero or negative power, and anything under the floor, reads kFloorDb rather than minus
        // infinity.
        row_[k] = scaled > 0 ? std::max(kFloorDb, 10 * std::log10(scaled)) : kFloorDb;
    }
}

}  // namespace quorix::dsp
