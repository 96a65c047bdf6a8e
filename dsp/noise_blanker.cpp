#include "noise_blanker.h"

#include <algorithm>
#include <cmath>

namespace quorix::dsp {
namespace {

constexpr double kLoudPowerRatio = 25;          // 14 dB over the running level
constexpr double kLongestBurstSeconds = 0.015;  // shorter than a dot at 45 WPM
constexpr double kMergeGapSeconds = 0.002;      // loud samples this close are one burst
constexpr double kPaddingSeconds = 0.001;       // blanked either side of a burst
constexpr double kLevelSeconds = 0.5;           // the running level's time constant
constexpr double kWarmUpSeconds = 0.02;         // no burst is judged before a level is known

std::int64_t Samples(double seconds, int rate) {
    return std::max<std::int64_t>(1, std::llround(seconds * rate));
}

}  // namespace

NoiseBlanker::NoiseBlanker(int sampleRate)
    : delay_(static_cast<std::size_t>(
          Samples(kLongestBurstSeconds + kMergeGapSeconds + 2 * kPaddingSeconds, sampleRate))),
      longestBurst_(Samples(kLongestBurstSeconds, sampleRate)),
      mergeGap_(Samples(kMergeGapSeconds, sampleRate)),
      padding_(Samples(kPaddingSeconds, sampleRate)),
      warmUp_(Samples(kWarmUpSeconds, sampleRate)),
      levelFollowing_(1.0 / (kLevelSeconds * sampleRate)),
      delayLine_(delay_, 0.0f) {}

void NoiseBlanker::Process(std::span<float> samples) {
    for (float& sample : samples) {
        Look(sample);
        const std::int64_t leaving = next_ - static_cast<std::int64_t>(delay_);
        float& slot = delayLine_[static_cast<std::size_t>(next_) % delay_];
        const float out = slot;
        slot = sample;
        sample = Blanked(leaving) ? 0.0f : out;
        ++next_;
    }
}

// Judges the sample coming in: part of a burst, of a tone, or of neither.
void NoiseBlanker::Look(float sample) {
    const double power = static_cast<double>(sample) * sample;
    const bool judged = next_ >= warmUp_;
    const bool loud = judged && power > kLoudPowerRatio * level_;
    if (loud) {
        if (!inRun_) {
            inRun_ = true;
            longRun_ = false;
            runFirst_ = next_;
        }
        runLastLoud_ = next_;
        longRun_ = longRun_ || next_ - runFirst_ > longestBurst_;
    } else if (inRun_ && next_ - runLastLoud_ > mergeGap_) {
        EndRun();
    }
    // The level follows everything but bursts: a tone raises it, a crash does not.
    if (!judged) {
        level_ += (power - level_) / static_cast<double>(next_ + 1);
    } else if (!inRun_ || longRun_) {
        level_ += levelFollowing_ * (power - level_);
    }
}

void NoiseBlanker::EndRun() {
    if (!longRun_) {
        blanks_.push_back({runFirst_ - padding_, runLastLoud_ + padding_});
    }
    inRun_ = false;
}

bool NoiseBlanker::Blanked(std::int64_t index) {
    while (!blanks_.empty() && blanks_.front().last < index) {
        blanks_.pop_front();
    }
    return !blanks_.empty() && blanks_.front().first <= index;
}

}  // namespace quorix::dsp
