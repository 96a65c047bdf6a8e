// The non-Windows side of the code page seam: Windows-1252.
#include <array>
#include <optional>

#include "characters.h"
#include "code_page.h"

namespace quorix {
namespace {

// Windows-1252 bytes 80 to 9F. Latin-1 holds the rest of 00 to FF with the same values;
// 81, 8D, 8F, 90 and 9D keep the C1 control of the same value, as Windows does.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char ToWindows1252(std::optional<char32_t> code) {
    if (!code) {
        return '?';
    }
    if (*code < 0x80 || (*code >= 0xA0 && *code <= 0xFF)) {
        return static_cast<char>(*code);
    }
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == *code) {
            return static_cast<char>(0x80 + i);
        }
    }
    return '?';
}

}  // namespace

std::string ToAnsiCodePage(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = CharacterLength(utf8);
        bytes.push_back(ToWindows1252(CodePointOf(utf8.substr(0, length))));
        utf8.remove_prefix(length);
    }
    return bytes;
}

}  // namespace quorix
