#pragma once

#include <span>
#include <vector>

#include "hann_spectrum.h"

namespace quorix::dsp {

// A receiver's AGC turns its gain down for whatever is loudest in its passband: another
// station's keying then moves the beacon's level and the noise under it, mark by mark. The
// noise floor across the band moves with that gain, so it is followed there and the gain's
// swings can be taken out again.
class ReceiverGain {
  public:
    explicit ReceiverGain(int sampleRate);

    // The samples in order, from the first one heard.
    void Add(std::span<const float> samples);
    // After the last samples: the gain through them, once.
    void Finish();
    // Whether the gain swung at all; a recording made without AGC holds it steady.
    bool Swings() const { return swings_; }
    // The gain's amplitude at a moment after the first sample, as a share of its usual.
    double AmplitudeAt(double seconds) const;

  private:
    void AddBlock();

    HannSpectrum spectrum_;
    std::size_t firstBin_;
    std::size_t lastBin_;
    double blockSeconds_;
    std::vector<float> block_;
    std::vector<double> floor_;  // the noise floor's power in each block
    bool swings_ = false;
};

}  // namespace quorix::dsp
