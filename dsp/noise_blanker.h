#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace quorix::dsp {

// Blanks static crashes and other impulses: bursts far louder than the running level and
// shorter than any Morse element. A tone, however loud, lasts longer and passes. The output is
// the input delayed by delay() samples, so that a burst's length is known before its first
// sample leaves.
class NoiseBlanker {
  public:
    explicit NoiseBlanker(int sampleRate);

    std::size_t delay() const { return delay_; }
    // Takes the samples in and gives back as many, blanked, `delay()` samples later.
    void Process(std::span<float> samples);

  private:
    struct Interval {
        std::int64_t first;
        std::int64_t last;
    };

    void Look(float sample);
    void EndRun();
    bool Blanked(std::int64_t index);

    std::size_t delay_;
    std::int64_t longestBurst_;
    std::int64_t mergeGap_;
    std::int64_t padding_;
    std::int64_t warmUp_;
    double levelFollowing_;

    std::vector<float> delayLine_;  // a ring: the sample at index i sits at i % delay_
    std::deque<Interval> blanks_;
    std::int64_t next_ = 0;  // index of the next sample in
    double level_ = 0;       // running mean power, bursts left out
    bool inRun_ = false;
    bool longRun_ = false;  // a tone: loud for longer than any burst
    std::int64_t runFirst_ = 0;
    std::int64_t runLastLoud_ = 0;
};

}  // namespace quorix::dsp
