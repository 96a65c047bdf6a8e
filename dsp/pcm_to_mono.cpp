/*
 * Turns pieces of little-endian PCM bytes into mono floats. Convert appends each piece to a carry
 * buffer, averages the channels of every whole frame through Sample, then erases the bytes it
 * used, so a partial frame waits for the next piece. Sample reads a 16-bit integer or a 32-bit
 * float at a byte pointer.
 */
#include "pcm_to_mono.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorix::dsp {

PcmToMono::PcmToMono(int channels, bool floatSamples)
    : channels_(channels), bytes_(floatSamples ? 4 : 2), float_(floatSamples) {}

std::span<const float> PcmToMono::Convert(std::span<const char> bytes) {
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
    // With two channels of 16-bit samples a frame is 4 bytes: 10 carried bytes give 2 frames and
    // leave 2 bytes behind.
    const std::size_t frameBytes = bytes_ * static_cast<std::size_t>(channels_);
    const std::size_t frames = carry_.size() / frameBytes;
    mono_.resize(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels_; ++c) {
            sum += Sample(carry_.data() + f * frameBytes + static_cast<std::size_t>(c) * bytes_);
        }
        mono_[f] = sum / static_cast<float>(channels_);
    }
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
    return mono_;
}

float PcmToMono::Sample(const char* at) {
    if (float_) {
        float value = 0;
        std::memcpy(&value, at, sizeof value);
        // A non-finite float reads as 0 and does not move the peak.
        if (!std::isfinite(value)) {
            return 0.0f;
        }
        peak_ = std::max(peak_, std::abs(value));
        return value;
    }
    const auto low = static_cast<unsigned char>(at[0]);
    const auto high = static_cast<unsigned char>(at[1]);
    // The low byte comes first; the pair is taken as signed, so -32768 maps to -1 and 32767 to
    // just under 1.
    return static_cast<float>(static_cast<std::int16_t>(low | (high << 8))) / 32768.0f;
}

}  // namespace quorix::dsp
