#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "beacon_frame.h"
#include "log_encoding.h"

namespace quorix {

// Finds beacon frames in a text log fed to it piece by piece, in constant memory. A frame
// starts at a label QUO2 and takes the QUO3 and QUO4 that follow before the next QUO2. A label
// is matched without regard to case at the start of a word, and may be followed by blanks, a
// colon or a tab, then the line's characters up to the next blank or line end. Everything else
// (call signs, time stamps, notes) is passed over. QUO3 or QUO4 without a QUO2 before them
// make a frame of their own, so nothing received is dropped. A label may also be followed by
// "=". Lines end at LF, CR LF or a lone CR. Logs saved as UTF-16 are read too.
class BeaconLogReader {
  public:
    using FrameSink = std::function<void(const BeaconFrame&)>;

    // When a frame goes to the sink. A finished log hands each frame over at the next QUO2,
    // so that a line received twice is marked as repeated; a live log hands a frame over as
    // soon as it holds all three lines, so that its row need not wait for the next frame.
    enum class Handover { AtNextFrame, AsSoonAsComplete };

    BeaconLogReader(std::string source, FrameSink sink, Handover handover = Handover::AtNextFrame);

    void Feed(std::string_view bytes);
    // The end of the log: hands over the last frame.
    void Finish();

  private:
    enum class State { Between, InWord, Label, AfterLabel, Value };

    void FeedText(std::string_view utf8);
    void Step(char byte);
    void CountLineEnd(char byte);
    void AppendValue(std::string_view bytes);
    void EndValue();
    void Flush();

    LogTextDecoder decoder_;
    std::string source_;
    FrameSink sink_;
    State state_ = State::Between;
    std::size_t lineNumber_ = 1;
    std::size_t labelMatched_ = 0;
    BeaconLine labelLine_ = BeaconLine::Quo2;
    std::size_t valueLine_ = 1;
    std::string value_;
    std::size_t valueBytes_ = 0;
    std::size_t valueCharacters_ = 0;
    bool valueAscii_ = true;
    BeaconFrame frame_;  // reused from frame to frame
    bool frameOpen_ = false;
    bool afterCarriageReturn_ = false;
    bool handOverComplete_ = false;
};

}  // namespace quorix
