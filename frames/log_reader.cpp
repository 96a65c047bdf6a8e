#include "log_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "beacon_time.h"
#include "characters.h"

namespace quorix {
namespace {

constexpr char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

struct ByteClasses {
    std::array<bool, 256> blank{};
    std::array<bool, 256> word{};
    std::array<bool, 256> labelOrLineEnd{};  // what can change anything between labels
    constexpr ByteClasses() {
        for (const char c : std::string_view(" \t\r\n\f\v")) {
            blank[static_cast<unsigned char>(c)] = true;
        }
        for (int c = 0; c < 256; ++c) {
            word[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c >= 0x80 || c == '_';
        }
        labelOrLineEnd[static_cast<unsigned char>(Lower(kLabelStem[0]))] = true;
        labelOrLineEnd[static_cast<unsigned char>(Upper(kLabelStem[0]))] = true;
        labelOrLineEnd['\n'] = true;
        labelOrLineEnd['\r'] = true;
    }
};
constexpr ByteClasses kClasses;

// Word-at-a-time tests: logs are mostly text between labels, and values run to a blank, so
// both are passed over eight bytes at a time.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether any byte of `word` is below `limit` (at most 0x80).
constexpr bool HasByteBelow(std::uint64_t word, unsigned char limit) {
    return ((word - kOnes * limit) & ~word & kHighBits) != 0;
}

// Whether any of the eight bytes of `word` is `byte`.
constexpr bool HasByte(std::uint64_t word, unsigned char byte) {
    return HasByteBelow(word ^ (kOnes * byte), 1);
}

std::uint64_t WordAt(std::string_view bytes, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

// The first byte at or after `from` that is a label's first letter (either case) or a line
// end, or the end of the text.
std::size_t FindLabelOrLineEnd(std::string_view bytes, std::size_t from) {
    constexpr std::uint64_t kToLower = 0x2020202020202020;
    const auto stem = static_cast<unsigned char>(Lower(kLabelStem[0]));
    static_assert(Upper(kLabelStem[0]) + 0x20 == Lower(kLabelStem[0]));
    while (from + sizeof(std::uint64_t) <= bytes.size()) {
        const std::uint64_t word = WordAt(bytes, from);
        // Setting bit 5 makes the upper-case letter the lower-case one, and only that.
        if (HasByte(word | kToLower, stem) || HasByte(word, '\n') || HasByte(word, '\r')) {
            break;
        }
        from += sizeof word;
    }
    while (from < bytes.size() &&
           !kClasses.labelOrLineEnd[static_cast<unsigned char>(bytes[from])]) {
        ++from;
    }
    return from;
}

bool IsBlank(char c) {
    return kClasses.blank[static_cast<unsigned char>(c)];
}

// The first blank at or after `from`, or the end of the text. Blanks are bytes below '!', and
// so are only a few others, which the byte-wise step passes over.
std::size_t FindBlank(std::string_view bytes, std::size_t from) {
    while (from + sizeof(std::uint64_t) <= bytes.size() &&
           !HasByteBelow(WordAt(bytes, from), '!')) {
        from += sizeof(std::uint64_t);
    }
    while (from < bytes.size() && !IsBlank(bytes[from])) {
        ++from;
    }
    return from;
}

bool IsWordCharacter(char c) {
    return kClasses.word[static_cast<unsigned char>(c)];
}

// After a label, blanks within the line and the separators ":" and "=" lead to the value.
bool LeadsToValue(char c) {
    return c == ' ' || c == '\t' || c == ':' || c == '=';
}

bool StartsValue(char c) {
    return !IsBlank(c) && !LeadsToValue(c);
}

// The longest time stamp a line begins with, and a blank after it.
constexpr std::size_t kLineHeadBytes = 40;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

BeaconLogReader::BeaconLogReader(std::string source, FrameSink sink, Handover handover)
    : assembler_(std::move(source), std::move(sink), handover) {}

void BeaconLogReader::Feed(std::string_view bytes) {
    FeedText(decoder_.Decode(bytes));
}

void BeaconLogReader::FeedText(std::string_view bytes) {
    std::size_t i = 0;
    chunk_ = bytes;
    if (lineStart_ == std::string_view::npos) {
        KeepLineHead(bytes.substr(0, kLineHeadBytes));  // the line goes on from the last piece
    } else {
        lineStart_ = 0;  // the first line, or one that began at the end of the last piece
    }
    while (i < bytes.size()) {
        if (state_ == State::InWord || state_ == State::Between) {
            // Between labels only a q at the start of a word or a line end matter: skip to one.
            const std::size_t start = i;
            i = FindLabelOrLineEnd(bytes, i);
            if (i > start) {
                state_ = IsWordCharacter(bytes[i - 1]) ? State::InWord : State::Between;
                afterCarriageReturn_ = false;
            }
            if (state_ == State::Between && TakeLabel(bytes, i)) {
                continue;
            }
        } else if (state_ == State::AfterLabel) {
            while (i < bytes.size() && LeadsToValue(bytes[i])) {
                ++i;
                afterCarriageReturn_ = false;
            }
            if (i < bytes.size() && StartsValue(bytes[i])) {
                state_ = State::Value;  // the loop below takes the value whole
                continue;
            }
        } else if (state_ == State::Value) {
            const std::size_t start = i;
            i = FindBlank(bytes, i);
            const std::string_view piece = bytes.substr(start, i - start);
            if (valueBytes_ == 0 && i < bytes.size()) {
                // The whole value lies in this piece: handed over from it, with no copy.
                CountValue(piece);
                EndValue(piece);
                state_ = State::Between;
            } else {
                AppendValue(piece);
            }
            afterCarriageReturn_ = afterCarriageReturn_ && i == start;
        }
        if (i < bytes.size()) {
            const std::size_t line = lineNumber_;
            Step(bytes[i++]);
            if (lineNumber_ != line) {
                lineStart_ = i;
                lineHead_.clear();
            }
        }
    }
    // The line goes on in the next piece: its head is kept.
    if (lineStart_ != std::string_view::npos) {
        KeepLineHead(bytes.substr(lineStart_, kLineHeadBytes));
    }
    lineStart_ = lineStart_ == bytes.size() ? 0 : std::string_view::npos;
    chunk_ = {};
}

void BeaconLogReader::KeepLineHead(std::string_view bytes) {
    lineHead_.append(bytes.substr(0, kLineHeadBytes - std::min(lineHead_.size(), kLineHeadBytes)));
}

std::optional<std::int64_t> BeaconLogReader::LineTime() {
    if (lineTimeLine_ != lineNumber_) {
        lineTimeLine_ = lineNumber_;
        std::string_view head = lineStart_ == std::string_view::npos
                                    ? std::string_view(lineHead_)
                                    : chunk_.substr(lineStart_, kLineHeadBytes);
        if (head.starts_with('\n')) {
            head.remove_prefix(1);  // the LF of a CR LF
        }
        lineTime_ = !head.empty() && head[0] >= '0' && head[0] <= '9' ? LeadingTimeStamp(head)
                                                                      : std::nullopt;
    }
    return lineTime_;
}

// A whole label at `i`, taken at once; a label split between two pieces goes byte by byte.
bool BeaconLogReader::TakeLabel(std::string_view bytes, std::size_t& i) {
    constexpr std::size_t kLabelBytes = kLabelStem.size() + 1;
    if (i + kLabelBytes > bytes.size()) {
        return false;
    }
    for (std::size_t k = 0; k < kLabelStem.size(); ++k) {
        if (Lower(bytes[i + k]) != Lower(kLabelStem[k])) {
            return false;
        }
    }
    const std::optional<BeaconLine> line = LineOfLabelEnd(bytes[i + kLabelStem.size()]);
    if (!line) {
        return false;
    }
    BeginLine(*line);
    i += kLabelBytes;
    afterCarriageReturn_ = false;
    return true;
}

void BeaconLogReader::BeginLine(BeaconLine line) {
    labelLine_ = line;
    valueLine_ = lineNumber_;
    valueTime_ = LineTime();
    value_.clear();
    valueBytes_ = 0;
    valueCharacters_ = 0;
    valueAscii_ = true;
    state_ = State::AfterLabel;
}

void BeaconLogReader::Step(char byte) {
    switch (state_) {
        case State::Label:
            if (labelMatched_ < kLabelStem.size() &&
                Lower(byte) == Lower(kLabelStem[labelMatched_])) {
                ++labelMatched_;
                break;
            }
            if (const std::optional<BeaconLine> line =
                    labelMatched_ == kLabelStem.size() ? LineOfLabelEnd(byte) : std::nullopt) {
                BeginLine(*line);
                break;
            }
            // Not a label after all: what was matched is an ordinary word.
            state_ = IsWordCharacter(byte) ? State::InWord : State::Between;
            break;
        case State::AfterLabel:
            if (LeadsToValue(byte)) {
                break;
            }
            if (IsBlank(byte)) {
                EndValue(value_);
                state_ = State::Between;
                break;
            }
            state_ = State::Value;
            AppendValue(std::string_view(&byte, 1));
            break;
        case State::Value:
            if (IsBlank(byte)) {
                EndValue(value_);
                state_ = State::Between;
            } else {
                AppendValue(std::string_view(&byte, 1));
            }
            break;
        case State::Between:
            if (Lower(byte) == Lower(kLabelStem[0])) {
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
    CountLineEnd(byte);
}

// A line ends at LF, CR LF or a lone CR.
void BeaconLogReader::CountLineEnd(char byte) {
    if (byte == '\r') {
        ++lineNumber_;
        afterCarriageReturn_ = true;
        return;
    }
    if (byte == '\n' && !afterCarriageReturn_) {
        ++lineNumber_;
    }
    afterCarriageReturn_ = false;
}

// Appends bytes of a line's characters, keeping a bounded part of an endless one.
void BeaconLogReader::AppendValue(std::string_view bytes) {
    const std::size_t room = ReceivedLine::kMaxKeptBytes - value_.size();
    value_.append(bytes.substr(0, room));
    CountValue(bytes);
}

void BeaconLogReader::CountValue(std::string_view bytes) {
    valueBytes_ += bytes.size();
    unsigned char highBits = 0;
    for (const char byte : bytes) {
        highBits |= static_cast<unsigned char>(byte);
    }
    if (highBits < 0x80) {
        valueCharacters_ += bytes.size();
        return;
    }
    valueAscii_ = false;
    valueCharacters_ += static_cast<std::size_t>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return !IsContinuationByte(c); }));
}

// `value` holds the line's characters, all of them or the part kept.
void BeaconLogReader::EndValue(std::string_view value) {
    assembler_.Add(labelLine_, value,
                   valueAscii_ || valueBytes_ > ReceivedLine::kMaxKeptBytes
                       ? valueCharacters_
                       : CountCharacters(value),
                   valueLine_, std::nullopt, valueTime_);
}

void BeaconLogReader::Finish() {
    FeedText(decoder_.Finish());
    if (state_ == State::AfterLabel || state_ == State::Value) {
        EndValue(value_);
    }
    state_ = State::Between;
    assembler_.Finish();
}

}  // namespace quorix
