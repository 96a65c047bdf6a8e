#include "spectrum_feed.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "fftw_planning.h"

namespace quorix::dsp {
namespace {

// Bins about 6 Hz apart at 48 kHz: a keyed tone stands out as a trace a few pixels wide.
constexpr double kTransformSeconds = 0.17;
constexpr float kFloorDb = -150;  // silence, kept finite

std::size_t TransformSize(int sampleRate) {
    std::size_t size = 256;
    while (static_cast<double>(size) < kTransformSeconds * sampleRate) {
        size *= 2;
    }
    return size;
}

}  // namespace

// A Hann-windowed real transform of a fixed size, its power scaled so a full-scale sine reads 1.
class SpectrumFeed::Transform {
  public:
    explicit Transform(std::size_t size)
        : size_(size),
          input_(fftwf_alloc_real(size)),
          output_(fftwf_alloc_complex(size / 2 + 1)),
          window_(size) {
        {
            const std::lock_guard planning(FftwPlanning());
            plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(size), input_, output_, FFTW_ESTIMATE);
        }
        double sum = 0;
        for (std::size_t i = 0; i < size; ++i) {
            window_[i] = static_cast<float>(
                0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                     static_cast<double>(size)));
            sum += window_[i];
        }
        const double fullScale = sum / 2;  // the amplitude of a full-scale sine's bin
        scale_ = static_cast<float>(1 / (fullScale * fullScale));
    }
    ~Transform() {
        {
            const std::lock_guard planning(FftwPlanning());
            fftwf_destroy_plan(plan_);
        }
        fftwf_free(input_);
        fftwf_free(output_);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    std::size_t size() const { return size_; }

    // The power in dB of the first out.size() bins of the samples (zeros before, where fewer).
    void PowerDb(std::span<const float> samples, std::span<float> out) {
        const std::size_t lead = size_ - std::min(size_, samples.size());
        std::fill(input_, input_ + lead, 0.0F);
        for (std::size_t i = lead; i < size_; ++i) {
            input_[i] = samples[i - lead] * window_[i];
        }
        fftwf_execute(plan_);
        for (std::size_t k = 0; k < out.size(); ++k) {
            const float power =
                (output_[k][0] * output_[k][0] + output_[k][1] * output_[k][1]) * scale_;
            out[k] = power > 0 ? std::max(kFloorDb, 10 * std::log10(power)) : kFloorDb;
        }
    }

  private:
    std::size_t size_;
    float* input_;
    fftwf_complex* output_;
    fftwf_plan plan_;
    std::vector<float> window_;
    float scale_ = 1;
};

SpectrumFeed::SpectrumFeed(int sampleRate)
    : transform_(std::make_unique<Transform>(TransformSize(sampleRate))),
      hop_(static_cast<std::size_t>(sampleRate / kRowsPerSecond)),
      binHz_(static_cast<double>(sampleRate) / static_cast<double>(transform_->size())) {
    const auto highest =
        std::min(static_cast<std::size_t>(kHighestHz / binHz_) + 1, transform_->size() / 2 + 1);
    row_.resize(highest);
    recent_.reserve(transform_->size() + hop_);
}

SpectrumFeed::~SpectrumFeed() = default;

void SpectrumFeed::Feed(std::span<const float> samples, const RowSink& sink) {
    while (!samples.empty()) {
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
    transform_->PowerDb(recent_, row_);
}

}  // namespace quorix::dsp
