#include "hex_field.h"

#include "characters.h"

namespace quorix {

int HexDigitValue(std::string_view character) {
    if (character.size() != 1) {
        return 0;
    }
    const char c = character[0];
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

ReadingValue HexToValue(std::string_view text) {
    if (text.empty() || CountCharacters(text) > kMaxHexFieldCharacters) {
        return std::nullopt;
    }
    // At most 48 bits, so the sum is exact in a double.
    double sum = 0.0;
    while (!text.empty()) {
        const std::size_t length = CharacterLength(text);
        sum = sum * 16.0 + HexDigitValue(text.substr(0, length));
        text.remove_prefix(length);
    }
    return sum;
}

}  // namespace quorix
