#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace quorix::dsp {

class HannSpectrum;

// Spectra of the passband for a receiver's waterfall: as samples arrive, a row every
// 1 / kRowsPerSecond seconds, each the power in dB of full scale (a full-scale sine reads
// 0 dB) of bins binHz() apart from 0 Hz up to kHighestHz. Rows fall on a grid of the input's
// samples, wherever its blocks end.
class SpectrumFeed {
  public:
    static constexpr double kHighestHz = 3000;
    static constexpr int kRowsPerSecond = 10;
    using RowSink = std::function<void(std::span<const float> dB)>;

    explicit SpectrumFeed(int sampleRate);
    ~SpectrumFeed();
    SpectrumFeed(const SpectrumFeed&) = delete;
    SpectrumFeed& operator=(const SpectrumFeed&) = delete;

    void Feed(std::span<const float> samples, const RowSink& sink);

    double binHz() const { return binHz_; }
    std::size_t bins() const { return row_.size(); }

  private:
    void MakeRow();

    std::unique_ptr<HannSpectrum> transform_;
    float scale_;                // makes a full-scale sine's power 1
    std::vector<float> recent_;  // the newest samples, as many as a transform takes
    std::size_t hop_;
    std::size_t sinceRow_ = 0;
    double binHz_;
    std::vector<float> row_;
};

}  // namespace quorix::dsp
