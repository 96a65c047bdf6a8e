#pragma once

// Helpers shared by the signal steps: quantiles, running means, and sums of the baseband over
// any interval.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "baseband.h"

namespace quorix::dsp {

template <typename Value>
double Quantile(std::vector<Value> values, double q) {
    if (values.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

// Each value averaged with up to `half` values either side.
inline std::vector<double> RunningMean(const std::vector<double>& values, std::size_t half) {
    std::vector<double> mean(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t from = i >= half ? i - half : 0;
        const std::size_t to = std::min(values.size(), i + half + 1);
        double sum = 0;
        for (std::size_t j = from; j < to; ++j) {
            sum += values[j];
        }
        mean[i] = sum / static_cast<double>(to - from);
    }
    return mean;
}

// Sums of the complex baseband over any interval, in fractional samples.
class WindowSums {
  public:
    using Complex = std::complex<double>;

    explicit WindowSums(const Baseband& baseband) : prefix_(baseband.samples.size() + 1) {
        for (std::size_t i = 0; i < baseband.samples.size(); ++i) {
            prefix_[i + 1] = prefix_[i] + Complex(baseband.samples[i]);
        }
    }
    std::size_t size() const { return prefix_.size() - 1; }

    Complex Sum(double from, double to) const { return At(to) - At(from); }
    // The magnitude of the sum; sqrt of the norm is quicker than std::abs and as good here.
    double Amplitude(double from, double to) const { return Magnitude(Sum(from, to)); }
    static double Magnitude(Complex sum) { return std::sqrt(std::norm(sum)); }

    // The sum from the first sample up to `position`: windows laid end to end share their
    // boundaries' sums.
    Complex At(double position) const {
        const double clamped = std::clamp(position, 0.0, static_cast<double>(size()));
        const auto whole = static_cast<std::size_t>(clamped);
        if (whole >= size()) {
            return prefix_.back();
        }
        const double fraction = clamped - static_cast<double>(whole);
        return prefix_[whole] + fraction * (prefix_[whole + 1] - prefix_[whole]);
    }

  private:
    std::vector<Complex> prefix_;
};

}  // namespace quorix::dsp
