#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// The user's decimal and group separators. Either may be more than one byte in UTF-8
// (some locales group with a narrow no-break space); an empty group separator means no
// grouping.
struct NumberSeparators {
    std::string decimal = ".";
    std::string group = ",";
};

// The one number-to-text conversion of the program, pattern "##,###0.000": three decimals,
// an exact half rounded away from zero (0.3125 gives 0.313), at least one integer digit,
// integer digits grouped in threes, a leading minus sign for a negative value.
std::string FormatReading(double value, const NumberSeparators& separators = {});

// Reads a text made by FormatReading with the same separators back as a number.
std::optional<double> ParseReading(std::string_view text, const NumberSeparators& separators = {});

}  // namespace quorix
