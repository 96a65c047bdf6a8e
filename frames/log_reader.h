#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "beacon_frame.h"
#include "frame_assembler.h"
#include "log_encoding.h"

namespace quorix {

// Finds beacon lines in a text log fed to it piece by piece, in constant memory, and gathers
// them into frames (FrameAssembler). A label is matched without regard to case at the start of
// a word, and may be followed by blanks, a colon, "=" or a tab, then the line's characters up
// to the next blank or line end. Everything else (call signs, time stamps, notes) is passed
// over. Lines end at LF, CR LF or a lone CR. Logs saved as UTF-16 are read too. A line that
// begins with a date and time ("2026-12-01 03:14:07", ISO 8601, UTC unless it names a zone)
// gives it to the frame that starts on it.
class BeaconLogReader {
  public:
    using FrameSink = FrameAssembler::FrameSink;
    using Handover = FrameAssembler::Handover;

    BeaconLogReader(std::string source, FrameSink sink, Handover handover = Handover::AtNextFrame);

    void Feed(std::string_view bytes);
    // The end of the log: hands over the last frame.
    void Finish();

  private:
    enum class State { Between, InWord, Label, AfterLabel, Value };

    void FeedText(std::string_view utf8);
    bool TakeLabel(std::string_view bytes, std::size_t& i);
    void BeginLine(BeaconLine line);
    void Step(char byte);
    void CountLineEnd(char byte);
    void AppendValue(std::string_view bytes);
    void CountValue(std::string_view bytes);
    void EndValue(std::string_view value);
    void KeepLineHead(std::string_view bytes);
    std::optional<std::int64_t> LineTime();

    LogTextDecoder decoder_;
    FrameAssembler assembler_;
    State state_ = State::Between;
    std::size_t lineNumber_ = 1;
    std::size_t labelMatched_ = 0;
    BeaconLine labelLine_ = BeaconLine::Quo2;
    std::size_t valueLine_ = 1;
    std::string value_;
    std::size_t valueBytes_ = 0;
    std::size_t valueCharacters_ = 0;
    bool valueAscii_ = true;
    bool afterCarriageReturn_ = false;
    // Where the current line began in the piece being read (npos: in an earlier piece), and
    // its first bytes kept from earlier pieces: its time stamp, if it has one.
    std::string_view chunk_;
    std::size_t lineStart_ = 0;
    std::string lineHead_;
    std::optional<std::int64_t> lineTime_;
    std::size_t lineTimeLine_ = 0;  // the line lineTime_ was read for
    std::optional<std::int64_t> valueTime_;
};

}  // namespace quorix
