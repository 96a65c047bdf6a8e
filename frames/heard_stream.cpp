/*
 * Turns words heard one at a time into beacon frames. Each word joins a pending list,
 * FindHeardLines is run over the whole list again, and each settled line goes to the
 * FrameAssembler under a running feed index, with its heard time kept in fedTimes_ under that
 * index. When the assembler hands a frame back, HandOver turns the feed indexes of its lines into
 * one time span for the sink and drops those times.
 */
#include "heard_stream.h"

#include <algorithm>

#include "characters.h"

namespace quorix {
namespace {

// Words that belong to no line are kept this long at most, for a label still to come.
constexpr std::size_t kMostPendingWords = 64;

}  // namespace

// The assembler's callback holds this stream's address, so frames come back through HandOver.
HeardFrameStream::HeardFrameStream(std::string source, FrameSink sink)
    : sink_(std::move(sink)),
      assembler_(
          std::move(source), [this](const BeaconFrame& frame) { HandOver(frame); },
          FrameAssembler::Handover::AsSoonAsComplete) {}

void HeardFrameStream::Add(HeardWord word) {
    pending_.push_back(std::move(word));
    Settle(false);
    // Trimming comes after Settle, so the 65th word that joins no line drops only the oldest one.
    if (pending_.size() > kMostPendingWords) {
        pending_.erase(pending_.begin());
    }
}

void HeardFrameStream::Finish() {
    Settle(true);
    assembler_.Finish();
}

void HeardFrameStream::Settle(bool all) {
    const std::vector<HeardLine> lines = FindHeardLines(pending_);
    std::size_t settledWords = 0;
    for (const HeardLine& line : lines) {
        const bool whole =
            line.value.size() >= kBeaconLines[static_cast<std::size_t>(line.line)].characters;
        // A word after the value means the value cannot grow any more.
        const bool followed = line.endValueWord < pending_.size();
        // Stopping at the first unsettled line keeps later lines pending too, so lines are fed in
        // the order heard.
        if (!all && !whole && !followed) {
            break;
        }
        fedTimes_[fed_] = line.time;
        assembler_.Add(line.line, line.value, CountCharacters(line.value), fed_++, line.time);
        // The max covers a label whose value range is empty, so the label word itself is still
        // consumed.
        settledWords = std::max(line.endValueWord, line.labelWord + 1);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(settledWords));
}

void HeardFrameStream::HandOver(const BeaconFrame& frame) {
    // The frame's line holds the feed index of its first line, as passed to Add, and its present
    // lines were fed one after another.
    const std::size_t first = *frame.line;
    const auto count = static_cast<std::size_t>(std::count_if(
        frame.lines.begin(), frame.lines.end(), [](const ReceivedLine& l) { return l.present; }));
    // The max keeps the last index from wrapping below first when no line is present.
    const HeardTime time{fedTimes_[first].startSeconds,
                         fedTimes_[first + std::max<std::size_t>(count, 1) - 1].endSeconds};
    BeaconFrame heard = frame;
    // The feed index means nothing to the sink.
    heard.line.reset();
    sink_(heard, time);
    fedTimes_.erase(fedTimes_.begin(), fedTimes_.upper_bound(first + count - 1));
}

}  // namespace quorix
