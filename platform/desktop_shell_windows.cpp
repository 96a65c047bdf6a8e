// The Windows side of the desktop shell seam.
#include "desktop_shell_windows.h"

#include <shellapi.h>

#include "code_page.h"
#include "desktop_shell.h"

namespace quorix {

ShellExecuteArguments ShellExecuteArgumentsFor(std::string_view target) {
    ShellExecuteArguments arguments;
    // Only the file comes from the target; owner, operation, parameters, directory and show keep
    // their defaults, so the target's default action runs.
    arguments.file = ToAnsiCodePage(target);
    return arguments;
}

void OpenWithPlatformShell(std::string_view target) {
    const ShellExecuteArguments arguments = ShellExecuteArgumentsFor(target);
    // ShellExecuteA's result is not looked at: the program carries on whether or not the target
    // opened.
    ShellExecuteA(arguments.owner, arguments.operation, arguments.file.c_str(),
                  arguments.parameters, arguments.directory, arguments.show);
}

}  // namespace quorix
