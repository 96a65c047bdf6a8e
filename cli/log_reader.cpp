/*
 * Scans beacon log text byte by byte for the labels quo2, quo3 and quo4, in any case, and gathers
 * the value after each into a BeaconFrame that goes to the sink. Step is a state machine over
 * Between, InWord, Label, AfterLabel and Value, and a label counts only where a word begins, so
 * "aquo2" is not one. EndValue files a value under its line and starts a new frame on each QUO2,
 * or when none is open; Flush hands the open frame to the sink. Feed takes pieces of any size,
 * since the state carries over between calls, and Finish ends a value still open and hands over
 * the last frame.
 */
#include "log_reader.h"

#include "characters.h"

namespace quorix {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Bytes from 0x80 up count as word characters, so the bytes of a UTF-8 letter never end a word.
bool IsWordCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           static_cast<unsigned char>(c) >= 0x80 || c == '_';
}

// Lowers ASCII letters alone, the same under every locale.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// UTF-8 continuation bytes have the form 10xxxxxx; they are not counted as characters of their
// own.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr std::string_view kLabelStem = "quo";

}  // namespace

BeaconLogReader::BeaconLogReader(std::string source, FrameSink sink)
    : source_(std::move(source)), sink_(std::move(sink)) {}

void BeaconLogReader::Feed(std::string_view bytes) {
    for (const char byte : bytes) {
        Step(byte);
    }
}

void BeaconLogReader::Step(char byte) {
    switch (state_) {
        case State::Label:
            // Up to three letters of "quo" are matched one by one, in any case.
            if (labelMatched_ < kLabelStem.size() && Lower(byte) == kLabelStem[labelMatched_]) {
                ++labelMatched_;
                break;
            }
            if (labelMatched_ == kLabelStem.size() && byte >= '2' && byte <= '4') {
                labelLine_ = static_cast<BeaconLine>(byte - '2');
                valueLine_ = lineNumber_;
                value_.clear();
                valueBytes_ = 0;
                valueCharacters_ = 0;
                state_ = State::AfterLabel;
                break;
            }
            // Not a label after all: what was matched is an ordinary word.
            state_ = IsBlank(byte) ? State::Between : State::InWord;
            break;
        case State::AfterLabel:
            // Spaces, tabs and colons between label and value are skipped, so "QUO2: ABC" gives
            // "ABC"; a line end right after the label ends an empty value.
            if (byte == ' ' || byte == '\t' || byte == ':') {
                break;
            }
            if (IsBlank(byte)) {
                EndValue();
                state_ = State::Between;
                break;
            }
            state_ = State::Value;
            StartValue(byte);
            break;
        case State::Value:
            if (IsBlank(byte)) {
                EndValue();
                state_ = State::Between;
            } else {
                // Each further non-blank byte is added to the value.
                StartValue(byte);
            }
            break;
        case State::Between:
            // Only a 'q' after blanks starts a label; any other word character begins an ordinary
            // word, and any other byte leaves the state as it is.
            if (Lower(byte) == kLabelStem[0]) {
                labelMatched_ = 1;
                state_ = State::Label;
            } else if (!IsBlank(byte)) {
                state_ = IsWordCharacter(byte) ? State::InWord : State::Between;
            }
            break;
        case State::InWord:
            if (!IsWordCharacter(byte)) {
                state_ = State::Between;
            }
            break;
    }
    // Lines are counted after the switch, in every state, so a label's line is the one on which it
    // began.
    if (byte == '\n') {
        ++lineNumber_;
    }
}

// Appends one byte of a line's characters, keeping a bounded part of an endless one.
void BeaconLogReader::StartValue(char byte) {
    if (value_.size() < ReceivedLine::kMaxKeptBytes) {
        value_.push_back(byte);
    }
    // Bytes and characters go on being counted past the cap, so the count stays right for a value
    // longer than what is kept.
    ++valueBytes_;
    if (!IsContinuationByte(byte)) {
        ++valueCharacters_;
    }
}

void BeaconLogReader::EndValue() {
    if (labelLine_ == BeaconLine::Quo2 || !frame_) {
        Flush();
        frame_.emplace();
        frame_->source = source_;
        frame_->line = valueLine_;
    }
    ReceivedLine& line = (*frame_)[labelLine_];
    // A line repeated within a frame keeps its first value and is only marked repeated.
    if (line.present) {
        line.repeated = true;
        return;
    }
    line.present = true;
    line.text = value_;
    // A whole value is counted from its text; a value cut at the cap takes the running count made
    // while it was read.
    line.characters =
        valueBytes_ <= ReceivedLine::kMaxKeptBytes ? CountCharacters(value_) : valueCharacters_;
}

void BeaconLogReader::Flush() {
    if (frame_) {
        sink_(*frame_);
        frame_.reset();
    }
}

// The state goes back to Between, so a later Feed starts as at the beginning of a word.
void BeaconLogReader::Finish() {
    if (state_ == State::AfterLabel || state_ == State::Value) {
        EndValue();
    }
    state_ = State::Between;
    Flush();
}

}  // namespace quorix
