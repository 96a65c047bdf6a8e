#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "beacon_frame.h"

namespace quorix {

// When a line was heard on the air, in seconds from the start of the recording.
struct HeardTime {
    double startSeconds;
    double endSeconds;
};

// Gathers received beacon lines into frames, whatever found them (a log reader, a Morse
// decoder). A QUO2 starts a frame, and the QUO3 and QUO4 that follow join it; a line received
// twice in one frame is marked repeated and the first kept. QUO3 or QUO4 without a QUO2 before
// them make a frame of their own, so nothing received is dropped.
//
// Lines heard on the air come with their times, and the beacon sends its lines in order, one
// right after the other: a heard line that does not follow the frame's last one in the
// layout's order, or comes longer than `longestGapSeconds` after it, starts a frame of its own
// instead of joining one sent earlier.
class FrameAssembler {
  public:
    using FrameSink = std::function<void(const BeaconFrame&)>;

    // When a frame goes to the sink. A finished input hands each frame over at the next QUO2,
    // so that a line received twice is marked as repeated; a live one hands a frame over as
    // soon as it holds all three lines (or, heard, its last line), so that its row need not
    // wait for the next frame.
    enum class Handover { AtNextFrame, AsSoonAsComplete };

    FrameAssembler(std::string source, FrameSink sink, Handover handover = Handover::AtNextFrame);

    // A line's text (at most ReceivedLine::kMaxKeptBytes bytes of it) and its whole length in
    // characters; `position` is where it was found (a log's line number, a word's index),
    // which becomes the frame's when the line starts one.
    // `loggedUtcMs` is the time stamp of the log line it was found on, if any.
    void Add(BeaconLine line, std::string_view text, std::size_t characters, std::size_t position,
             std::optional<HeardTime> heard = std::nullopt,
             std::optional<std::int64_t> loggedUtcMs = std::nullopt);
    // The longest silence between two lines of one heard frame (a whole line lost in fading
    // between them); 45 s unless set.
    void SetLongestGapSeconds(double seconds) { longestGapSeconds_ = seconds; }
    // The end of the input: hands over the open frame.
    void Finish();

  private:
    bool Complete() const;
    bool StartsAFrame(BeaconLine line, const std::optional<HeardTime>& heard) const;

    FrameSink sink_;
    bool handOverComplete_;
    BeaconFrame frame_;  // reused from frame to frame
    bool frameOpen_ = false;
    BeaconLine lastLine_ = BeaconLine::Quo2;
    std::optional<double> lastHeardEnd_;
    double longestGapSeconds_ = 45;
};

}  // namespace quorix
