#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorix {

// A reading value: empty, or a number. Empty counts as 0 in the calibration formulas.
using ReadingValue = std::optional<double>;

// The longest field, in characters, that HexToValue reads; a longer text gives empty.
inline constexpr std::size_t kMaxHexFieldCharacters = 12;

// Reads a short run of hexadecimal characters as typed from the beacon. Every character
// that is not an ASCII hexadecimal digit counts as the digit 0 in its place, so the result
// never fails: "G1" is 1, " 5" is 5 and "5 " is 80. Empty for an empty text and for a text
// of more than 12 characters.
ReadingValue HexToValue(std::string_view text);

// The value of one character as a hexadecimal digit, 0 for anything else.
int HexDigitValue(std::string_view character);

namespace detail {
struct HexByteTable {
    std::array<signed char, 256> values{};
    constexpr HexByteTable() {
        for (int c = 0; c < 256; ++c) {
            values[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                        : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                        : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                               : -1;
        }
    }
};
inline constexpr HexByteTable kHexBytes;
}  // namespace detail

// The value of an ASCII hexadecimal digit, or -1 for any other byte.
inline int HexByteValue(char byte) {
    return detail::kHexBytes.values[static_cast<unsigned char>(byte)];
}

}  // namespace quorix
