#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sample_source.h"

namespace quorix::dsp {

// The keyed tone's frequency through the recording.
class ToneTrack {
  public:
    ToneTrack() = default;
    ToneTrack(std::vector<double> seconds, std::vector<double> hz)
        : seconds_(std::move(seconds)), hz_(std::move(hz)) {}

    bool empty() const { return hz_.empty(); }
    // The frequency at a moment, interpolated between the measured points.
    double At(double seconds) const;
    double Mean() const;
    // This track, with another's in place of it from `fromSeconds` up to `toSeconds`.
    ToneTrack Spliced(const ToneTrack& other, double fromSeconds, double toSeconds) const;

  private:
    std::vector<double> seconds_;
    std::vector<double> hz_;
};

struct ToneSearch {
    double lowestHz = 200;
    double highestHz = 3000;
    std::optional<double> hintHz;  // the track starts near this tone, then follows it anywhere
    double hintHalfWidthHz = 150;  // how near
    std::vector<ToneTrack> avoid;  // tones already tried: the track keeps clear of them
};

// Finds the keyed tone anywhere in the band and follows it as it drifts: short spectra of the
// whole recording, and a Viterbi path through them that favours a strong, slowly moving peak.
// Reads the source once; `progress` hears the fraction read.
ToneTrack TrackTone(SampleSource& source, const ToneSearch& search,
                    const std::function<void(double)>& progress = {});

}  // namespace quorix::dsp
