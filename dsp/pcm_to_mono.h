#pragma once

#include <span>
#include <vector>

namespace quorix::dsp {

// Little-endian PCM (16-bit integers or 32-bit floats) to mono floats, channels mixed; a
// sample split between two pieces waits for its rest. A float that is not a number is 0.
class PcmToMono {
  public:
    PcmToMono(int channels, bool floatSamples);

    // The whole samples so far; valid until the next call.
    std::span<const float> Convert(std::span<const char> bytes);
    // The largest magnitude of a sample read so far, before mixing: floats may go past 1.
    float peak() const { return peak_; }

  private:
    float Sample(const char* at);

    int channels_;
    std::size_t bytes_;
    bool float_;
    std::vector<char> carry_;
    std::vector<float> mono_;
    float peak_ = 0;
};

}  // namespace quorix::dsp
