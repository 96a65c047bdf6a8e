#pragma once

#include <fftw3.h>

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace quorix::dsp {

// FFTW's planner is not thread-safe: plans are made and destroyed under this lock, since the
// live decoder and the receiver's spectrum run on threads of their own. Executing a plan needs
// no lock.
std::mutex& FftwPlanning();

// The power spectrum of a Hann-windowed block of real samples, of a fixed size.
class HannSpectrum {
  public:
    explicit HannSpectrum(std::size_t size);
    ~HannSpectrum();
    HannSpectrum(const HannSpectrum&) = delete;
    HannSpectrum& operator=(const HannSpectrum&) = delete;

    std::size_t size() const { return size_; }
    // The sum of the window: a full-scale sine's bin has half of it as its amplitude.
    double windowSum() const { return windowSum_; }

    // The power of each bin, 0 to size/2, of the samples; fewer samples than the size are
    // taken as the block's end, with zeros before them.
    const std::vector<float>& Power(std::span<const float> samples);

  private:
    std::size_t size_;
    float* input_;
    fftwf_complex* output_;
    fftwf_plan plan_;
    std::vector<float> window_;
    std::vector<float> power_;
    double windowSum_ = 0;
};

}  // namespace quorix::dsp
