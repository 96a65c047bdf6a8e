#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quorix::dsp {

// One character of ITU Morse code: its dots and dashes, for example ".-" for A.
struct MorseSymbol {
    char character;
    std::string_view code;
};

// Letters, digits and the usual punctuation of ITU Morse.
std::span<const MorseSymbol> MorseAlphabet();

std::optional<std::string_view> MorseCodeOf(char character);

// The sign for a character that could not be read; Morse itself cannot send it.
inline constexpr char kUnreadable = '~';

// Keying units of a code: a dot is one, a dash three, with one unit between elements.
int MorseUnits(std::string_view code);

}  // namespace quorix::dsp
