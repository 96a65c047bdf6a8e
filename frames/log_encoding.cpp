/*
 * Converts log bytes to UTF-8 one piece at a time. The first kSniffBytes bytes are held until
 * Decide picks an encoding from a byte order mark or from where the zero bytes stand. After that
 * each piece goes through Convert, which returns UTF-8 unchanged and otherwise pairs bytes into
 * UTF-16 units. An odd trailing byte waits in held_, and a high surrogate waits in highSurrogate_,
 * for the next piece. Returned views point into text_ or the caller's bytes.
 */
#include "log_encoding.h"

#include <algorithm>

namespace quorix {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

// Picks one to four bytes by the code point's range, e.g. U+00E9 gives 0xC0|3 = 0xC3 and then
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string_view LogTextDecoder::Decode(std::string_view bytes) {
    if (encoding_ != Encoding::Undecided) {
        return Convert(bytes);
    }
    held_.append(bytes);
    // Below kSniffBytes nothing is returned yet; Finish converts what a shorter log leaves.
    return held_.size() < kSniffBytes ? std::string_view() : ConvertHeld();
}

std::string_view LogTextDecoder::Finish() {
    // Once the encoding is decided there is nothing held back to return.
    return encoding_ == Encoding::Undecided ? ConvertHeld() : std::string_view();
}

std::string_view LogTextDecoder::ConvertHeld() {
    Decide();
    std::string start;
    // held_ must be empty before Convert, which reads a non-empty held_ as an odd byte left by an
    // earlier piece.
    start.swap(held_);
    if (encoding_ == Encoding::Utf8) {
        // Moved into text_ so the returned view outlives this local.
        text_ = std::move(start);
        return text_;
    }
    return Convert(start);
}

// Decides from a byte order mark, or else from where the zero bytes of ASCII text stand.
void LogTextDecoder::Decide() {
    const std::string_view start(held_);
    if (start.starts_with(kUtf8Mark)) {
        encoding_ = Encoding::Utf8;
        held_.erase(0, kUtf8Mark.size());
        return;
    }
    if (start.starts_with(kUtf16LittleMark)) {
        encoding_ = Encoding::Utf16LittleEndian;
        held_.erase(0, kUtf16LittleMark.size());
        return;
    }
    if (start.starts_with(kUtf16BigMark)) {
        encoding_ = Encoding::Utf16BigEndian;
        held_.erase(0, kUtf16BigMark.size());
        return;
    }
    std::size_t zerosAtEven = 0;
    std::size_t zerosAtOdd = 0;
    // Only whole byte pairs within the sniffed bytes are counted.
    const std::size_t pairs = std::min(start.size(), kSniffBytes) / 2;
    for (std::size_t i = 0; i < pairs * 2; ++i) {
        if (start[i] == '\0') {
            (i % 2 == 0 ? zerosAtEven : zerosAtOdd) += 1;
        }
    }
    // Text in UTF-16 has a zero byte beside nearly every ASCII character; UTF-8 has none.
    if (pairs > 0 && zerosAtOdd * 2 >= pairs && zerosAtEven == 0) {
        // "AB" in UTF-16 little-endian is 41 00 42 00: two zeros at odd places, 2*2 >= 2 pairs,
        // and none at even places.
        encoding_ = Encoding::Utf16LittleEndian;
    } else if (pairs > 0 && zerosAtEven * 2 >= pairs && zerosAtOdd == 0) {
        encoding_ = Encoding::Utf16BigEndian;
    } else {
        encoding_ = Encoding::Utf8;
    }
}

std::string_view LogTextDecoder::Convert(std::string_view bytes) {
    if (encoding_ == Encoding::Utf8) {
        return bytes;
    }
    text_.clear();
    const bool little = encoding_ == Encoding::Utf16LittleEndian;
    // In little-endian order the first byte is the low half of the unit.
    const auto unitAt = [&](unsigned char first, unsigned char second) {
        return static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    std::size_t i = 0;
    // An odd byte left over from the last piece pairs with this piece's first byte.
    if (!held_.empty() && !bytes.empty()) {
        AppendUtf16Unit(
            unitAt(static_cast<unsigned char>(held_[0]), static_cast<unsigned char>(bytes[0])));
        held_.clear();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) {
        AppendUtf16Unit(
            unitAt(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
    }
    if (i < bytes.size()) {
        // The odd trailing byte is held for the next piece.
        held_.assign(1, bytes[i]);
    }
    return text_;
}

void LogTextDecoder::AppendUtf16Unit(char16_t unit) {
    constexpr char32_t kReplacement = 0xFFFD;
    // A high surrogate waits for its low half; a second one in a row gives U+FFFD for the first.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (highSurrogate_ != 0) {
            AppendUtf8(text_, kReplacement);
        }
        highSurrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // A low surrogate with no high one before it becomes U+FFFD.
        if (highSurrogate_ == 0) {
            AppendUtf8(text_, kReplacement);
            return;
        }
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(text_, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        highSurrogate_ = 0;
        return;
    }
    // A high surrogate followed by a unit that is no low surrogate becomes U+FFFD ahead of that
    // unit.
    if (highSurrogate_ != 0) {
        AppendUtf8(text_, kReplacement);
        highSurrogate_ = 0;
    }
    AppendUtf8(text_, unit);
}

}  // namespace quorix
