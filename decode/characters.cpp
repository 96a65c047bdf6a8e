/*
 * Splits UTF-8 text into characters, where a malformed byte counts as a one-byte character, and
 * builds counting, slicing and code-point decoding on that split. CharacterLength only checks the
 * lead byte's range and that enough continuation bytes follow. CodePointOf then also rejects
 * overlong forms, surrogates and values above U+10FFFF.
 */
#include "characters.h"

namespace quorix {
namespace {

bool IsContinuationByte(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Leads 0x80 to 0xC1 and 0xF5 to 0xFF start no sequence, so they fall through to 1.
std::size_t ExpectedSequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

}  // namespace

std::size_t CharacterLength(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (static_cast<unsigned char>(text[0]) < 0x80) {
        return 1;
    }
    const std::size_t expected = ExpectedSequenceLength(static_cast<unsigned char>(text[0]));
    // A sequence cut short, by the text's end or by a byte that is not a continuation, gives its
    // lead alone; the bytes after it are then read as characters of their own.
    if (expected > text.size()) {
        return 1;
    }
    for (std::size_t i = 1; i < expected; ++i) {
        if (!IsContinuationByte(static_cast<unsigned char>(text[i]))) {
            return 1;
        }
    }
    return expected;
}

std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        text.remove_prefix(CharacterLength(text));
        ++count;
    }
    return count;
}

std::string_view CharacterSlice(std::string_view text, std::size_t first, std::size_t count) {
    if (first == 0 && text.size() <= count) {
        return text;  // never more characters than bytes
    }
    for (std::size_t i = 0; i < first && !text.empty(); ++i) {
        text.remove_prefix(CharacterLength(text));
    }
    std::size_t bytes = 0;
    // The byte bound stops at the end of the text, where CharacterLength would return 0.
    for (std::size_t i = 0; i < count && bytes < text.size(); ++i) {
        bytes += CharacterLength(text.substr(bytes));
    }
    return text.substr(0, bytes);
}

std::optional<char32_t> CodePointOf(std::string_view character) {
    const std::size_t length = CharacterLength(character);
    if (length == 0) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(character[0]);
    if (length == 1) {
        // A lone byte above 0x7F is a malformed byte and has no code point.
        return lead < 0x80 ? std::optional<char32_t>(lead) : std::nullopt;
    }
    static constexpr unsigned char kLeadMasks[] = {0, 0, 0x1F, 0x0F, 0x07};
    // E.g. "\xC3\xA9": 0x03 shifted by 6, or'd with 0x29, gives 0xE9.
    char32_t code = lead & kLeadMasks[length];
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    }
    // Overlong forms and surrogates are not characters.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // E.g. "\xE0\x80\x80" gives 0, below 0x800; "\xED\xA0\x80" gives the surrogate 0xD800.
    if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        return std::nullopt;
    }
    return code;
}

}  // namespace quorix
