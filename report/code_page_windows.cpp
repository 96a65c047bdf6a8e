// The Windows side of the code page seam: the system's ANSI code page.
#include <windows.h>

#include <string>

#include "code_page.h"

namespace quorix {

std::string ToAnsiCodePage(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int utf8Length = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, wide.data(), wideLength);

    // A system whose ANSI code page is UTF-8 takes neither flags nor a default character.
    const bool utf8System = GetACP() == CP_UTF8;
    const DWORD flags = utf8System ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* unmappable = utf8System ? nullptr : "?";
    const int ansiLength = WideCharToMultiByte(CP_ACP, flags, wide.data(), wideLength, nullptr, 0,
                                               unmappable, nullptr);
    std::string ansi(static_cast<std::size_t>(ansiLength), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), wideLength, ansi.data(), ansiLength, unmappable,
                        nullptr);
    return ansi;
}

}  // namespace quorix
