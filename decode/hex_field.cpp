/*
 * Reads short hexadecimal fields into doubles. An all-ASCII field of up to 12 bytes is summed in a
 * 64-bit integer. Anything else is walked character by character, so a multi-byte character counts
 * as one zero digit.
 */
#include "hex_field.h"

#include <algorithm>
#include <cstdint>

#include "characters.h"

namespace quorix {

namespace {

int AsciiHexDigitValue(char c) {
    return std::max(HexByteValue(c), 0);
}

}  // namespace

int HexDigitValue(std::string_view character) {
    return character.size() == 1 ? AsciiHexDigitValue(character[0]) : 0;
}

ReadingValue HexToValue(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // At most 48 bits, so the sum is exact in a double.
    if (text.size() <= kMaxHexFieldCharacters) {
        std::uint64_t sum = 0;
        bool ascii = true;
        for (const char c : text) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            sum = sum * 16 + static_cast<std::uint64_t>(AsciiHexDigitValue(c));
        }
        // A non-ASCII byte means the integer sum counted bytes, not characters, so it is dropped.
        // E.g. "é1" is redone below as 0 then 1, giving 1.
        if (ascii) {
            return static_cast<double>(sum);
        }
    }
    double sum = 0.0;
    std::size_t characters = 0;
    while (!text.empty()) {
        // ASCII texts longer than 12 bytes also land here and give empty at the 13th character.
        if (++characters > kMaxHexFieldCharacters) {
            return std::nullopt;
        }
        const std::size_t length = CharacterLength(text);
        sum = sum * 16.0 + HexDigitValue(text.substr(0, length));
        text.remove_prefix(length);
    }
    return sum;
}

}  // namespace quorix
