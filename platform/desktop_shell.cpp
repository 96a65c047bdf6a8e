/*
 * Sends each target to one replaceable handler, the platform's own until a test swaps it.
 */
#include "desktop_shell.h"

#include <utility>

namespace quorix {
namespace {

DesktopShellHandler& CurrentHandler() {
    static DesktopShellHandler handler = OpenWithPlatformShell;
    return handler;
}

}  // namespace

void OpenWithDesktopShell(std::string_view target) {
    CurrentHandler()(target);
}

DesktopShellHandler ReplaceDesktopShellHandler(DesktopShellHandler handler) {
    // Installs the new handler and returns the old one, so a test can put it back.
    return std::exchange(CurrentHandler(), std::move(handler));
}

}  // namespace quorix
