#include "reading_format.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorix {
namespace {

// Beyond this many thousandths the integer path below would lose exactness.
constexpr double kLargestExactThousandths = 4503599627370496.0;  // 2^52

// Rounds value × 1000 to an integer, an exact half away from zero. The product is rounded
// once by the multiplication; fma recovers what that rounding dropped, so a product that
// only looks like a half is decided by its exact value.
double RoundedThousandths(double value) {
    const double product = value * 1000.0;
    const double dropped = std::fma(value, 1000.0, -product);
    const double floor = std::floor(product);
    if (product - floor != 0.5 || dropped == 0.0) {
        return std::round(product);
    }
    return dropped > 0.0 ? floor + 1.0 : floor;
}

struct PlainDigits {
    bool negative = false;
    std::string integer;
    std::string fraction;
};

// Very large magnitudes (2^42 and beyond) have at most ten binary fraction digits, so twelve
// decimals are their exact value; the half is then rounded away from zero on those digits.
PlainDigits DigitsFromLibrary(double value) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::fixed, 12);
    std::string text(buffer, result.ptr);
    const std::size_t point = text.find('.');
    const bool roundUp = text[point + 4] >= '5';
    std::string digits = text.substr(0, point) + text.substr(point + 1, 3);
    for (std::size_t i = digits.size(); roundUp && i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
            }
        } else {
            ++digits[i];
            break;
        }
    }
    PlainDigits plain;
    plain.negative = std::signbit(value);
    plain.integer = digits.substr(0, digits.size() - 3);
    plain.fraction = digits.substr(digits.size() - 3);
    return plain;
}

void AppendGrouped(std::string& out, std::string_view integer, const std::string& group) {
    for (std::size_t i = 0; i < integer.size(); ++i) {
        if (i > 0 && !group.empty() && (integer.size() - i) % 3 == 0) {
            out.append(group);
        }
        out.push_back(integer[i]);
    }
}

// A value that rounds to zero shows no sign.
std::string Assemble(bool negative, std::string_view integer, std::string_view fraction,
                     const NumberSeparators& separators) {
    std::string out;
    if (negative) {
        out.push_back('-');
    }
    AppendGrouped(out, integer, separators.group);
    out.append(separators.decimal);
    out.append(fraction);
    return out;
}

}  // namespace

std::string FormatReading(double value, const NumberSeparators& separators) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
    }
    const double thousandths = RoundedThousandths(value);
    if (std::fabs(thousandths) >= kLargestExactThousandths) {
        const PlainDigits digits = DigitsFromLibrary(value);
        return Assemble(digits.negative, digits.integer, digits.fraction, separators);
    }
    const auto magnitude = static_cast<std::uint64_t>(std::fabs(thousandths));
    char integer[24];
    const auto end = std::to_chars(integer, integer + sizeof integer, magnitude / 1000).ptr;
    const auto fractionValue = static_cast<unsigned>(magnitude % 1000);
    const char fraction[3] = {static_cast<char>('0' + fractionValue / 100),
                              static_cast<char>('0' + fractionValue / 10 % 10),
                              static_cast<char>('0' + fractionValue % 10)};
    return Assemble(thousandths < 0.0 && magnitude != 0, std::string_view(integer, end),
                    std::string_view(fraction, 3), separators);
}

std::optional<double> ParseReading(std::string_view text, const NumberSeparators& separators) {
    std::string plain;
    while (!text.empty()) {
        if (!separators.group.empty() && text.starts_with(separators.group)) {
            text.remove_prefix(separators.group.size());
        } else if (!separators.decimal.empty() && text.starts_with(separators.decimal)) {
            plain += '.';
            text.remove_prefix(separators.decimal.size());
        } else {
            plain += text.front();
            text.remove_prefix(1);
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace quorix
