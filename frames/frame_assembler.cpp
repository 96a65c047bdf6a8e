/*
 * Builds BeaconFrames in one reused frame_: Add asks StartsAFrame whether a line opens a new
 * frame, hands the open one to the sink through Finish when it does, then fills the line's slot.
 * Finish also runs at the end of input and clears the slots for the next frame.
 */
#include "frame_assembler.h"

#include <algorithm>

namespace quorix {

FrameAssembler::FrameAssembler(std::string source, FrameSink sink, Handover handover)
    : sink_(std::move(sink)), handOverComplete_(handover == Handover::AsSoonAsComplete) {
    frame_.source = std::move(source);
}

void FrameAssembler::Add(BeaconLine which, std::string_view text, std::size_t characters,
                         std::size_t position, std::optional<HeardTime> heard,
                         std::optional<std::int64_t> loggedUtcMs) {
    if (StartsAFrame(which, heard)) {
        Finish();
        frameOpen_ = true;
        frame_.line = position;
        frame_.loggedUtcMs = loggedUtcMs;
    }
    // These are updated even for a repeated line; a line without a heard time clears
    // lastHeardEnd_, and then the next heard line joins the open frame rather than starting one.
    lastLine_ = which;
    lastHeardEnd_ = heard ? std::optional<double>(heard->endSeconds) : std::nullopt;
    ReceivedLine& line = frame_[which];
    if (line.present) {
        line.repeated = true;
        return;
    }
    line.present = true;
    line.text.assign(text.substr(0, ReceivedLine::kMaxKeptBytes));
    line.characters = characters;
    // Heard lines come in order: after the layout's last line nothing more joins the frame.
    const bool last = heard && static_cast<std::size_t>(which) + 1 == kBeaconLineCount;
    if (handOverComplete_ && (Complete() || last)) {
        Finish();
    }
}

bool FrameAssembler::StartsAFrame(BeaconLine line, const std::optional<HeardTime>& heard) const {
    // Any QUO2 opens a new frame, so QUO2 itself is never marked repeated. Among heard lines, a
    // QUO3 after a QUO3 splits by order, and a line starting 50 s after the last one ended splits
    // by the default 45 s gap.
    if (!frameOpen_ || line == BeaconLine::Quo2) {
        return true;
    }
    if (!heard || !lastHeardEnd_) {
        return false;
    }
    return line <= lastLine_ || heard->startSeconds - *lastHeardEnd_ > longestGapSeconds_;
}

bool FrameAssembler::Complete() const {
    return std::all_of(frame_.lines.begin(), frame_.lines.end(),
                       [](const ReceivedLine& line) { return line.present; });
}

void FrameAssembler::Finish() {
    // With no frame open this does nothing, so a second call at the end of input hands nothing
    // over twice.
    if (!frameOpen_) {
        return;
    }
    sink_(frame_);
    frameOpen_ = false;
    for (ReceivedLine& line : frame_.lines) {
        line.present = false;
        line.repeated = false;
        line.characters = 0;
        line.text.clear();
    }
}

}  // namespace quorix
