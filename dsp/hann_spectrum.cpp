/*
 * Builds one FFTW real-to-complex plan per instance and a precomputed Hann window, then windows
 * each block into the plan's own input buffer, executes it, and writes squared bin magnitudes into
 * a reused vector.
 */
#include "hann_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorix::dsp {

std::mutex& FftwPlanning() {
    static std::mutex planning;
    return planning;
}

HannSpectrum::HannSpectrum(std::size_t size)
    : size_(size),
      input_(fftwf_alloc_real(size)),
      output_(fftwf_alloc_complex(size / 2 + 1)),
      window_(size),
      power_(size / 2 + 1) {
    {
        const std::lock_guard planning(FftwPlanning());
        plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(size), input_, output_, FFTW_ESTIMATE);
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Periodic Hann: dividing by size, not size - 1, so size 4 gives 0, 0.5, 1, 0.5.
        window_[i] =
            static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                                    static_cast<double>(size)));
        windowSum_ += window_[i];
    }
}

HannSpectrum::~HannSpectrum() {
    {
        const std::lock_guard planning(FftwPlanning());
        // The plan is destroyed before its buffers are freed.
        fftwf_destroy_plan(plan_);
    }
    fftwf_free(input_);
    fftwf_free(output_);
}

const std::vector<float>& HannSpectrum::Power(std::span<const float> samples) {
    // For size 8 and 5 samples, lead is 3 zeros; beyond size, only the first size samples are
    // used.
    const std::size_t lead = size_ - std::min(size_, samples.size());
    std::fill(input_, input_ + lead, 0.0F);
    for (std::size_t i = lead; i < size_; ++i) {
        input_[i] = samples[i - lead] * window_[i];
    }
    fftwf_execute(plan_);
    for (std::size_t k = 0; k < power_.size(); ++k) {
        power_[k] = output_[k][0] * output_[k][0] + output_[k][1] * output_[k][1];
    }
    // The same vector is overwritten by the next call.
    return power_;
}

}  // namespace quorix::dsp
