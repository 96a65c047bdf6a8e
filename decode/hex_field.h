#pragma once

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

}  // namespace quorix
