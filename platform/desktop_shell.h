#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorix {

// Hands a target, a web address or a mailto: address, to the desktop's default handler.
// Whether the desktop could open it is not reported: the program carries on either way.
void OpenWithDesktopShell(std::string_view target);

using DesktopShellHandler = std::function<void(std::string_view target)>;

// Replaces what OpenWithDesktopShell hands the target to, so tests can see it without
// starting a browser; returns the handler it replaced.
DesktopShellHandler ReplaceDesktopShellHandler(DesktopShellHandler handler);

// The platform's own handler: ShellExecuteA on Windows, the toolkit's desktop services
// elsewhere.
void OpenWithPlatformShell(std::string_view target);

}  // namespace quorix
