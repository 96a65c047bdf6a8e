#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorix {

// The operator may type any character. Texts are UTF-8, and every position and length in
// the beacon layout counts characters, so a multi-byte character is one character and is
// never split. A byte that does not start a well-formed UTF-8 sequence counts as one
// character of its own.

// Number of bytes of the character that starts at the beginning of `text` (0 when empty).
std::size_t CharacterLength(std::string_view text);

std::size_t CountCharacters(std::string_view text);

// Whether every byte is ASCII, so that characters are bytes.
constexpr bool IsAscii(std::string_view text) {
    unsigned char highBits = 0;
    for (const char c : text) {
        highBits |= static_cast<unsigned char>(c);
    }
    return highBits < 0x80;
}

// Up to `count` characters beginning at character `first` (counted from 0); shorter or empty
// where the text ends earlier.
std::string_view CharacterSlice(std::string_view text, std::size_t first, std::size_t count);

// The Unicode code point of one character as returned by CharacterLength; empty for a byte
// that is not well-formed UTF-8.
std::optional<char32_t> CodePointOf(std::string_view character);

}  // namespace quorix
