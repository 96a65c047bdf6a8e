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

  private:
    float Sample(const char* at) const;

    int channels_;
    std::size_t bytes_;
    bool float_;
    std::vector<char> carry_;
    std::vector<float> mono_;
};

}  // namespace quorix::dsp
