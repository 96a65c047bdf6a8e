/*
 * Hands addresses to the desktop shell: a web address trimmed of spaces, a mail address prefixed
 * with "mailto:".
 */
#include "links.h"

#include <string>

#include "desktop_shell.h"

namespace quorix {

void OpenWebAddress(std::string_view address) {
    const std::size_t first = address.find_first_not_of(' ');
    // An empty address, or one of spaces alone, goes on as an empty address.
    if (first == std::string_view::npos) {
        OpenWithDesktopShell({});
        return;
    }
    const std::size_t last = address.find_last_not_of(' ');
    OpenWithDesktopShell(address.substr(first, last - first + 1));
}

void OpenMailAddress(std::string_view address) {
    OpenWithDesktopShell("mailto:" + std::string(address));
}

}  // namespace quorix
