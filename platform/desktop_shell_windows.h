#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quorix {

// The arguments of the ShellExecuteA call that opens a target with its default handler.
struct ShellExecuteArguments {
    HWND owner = nullptr;
    const char* operation = nullptr;  // the target's default action
    std::string file;                 // the target in the ANSI code page
    const char* parameters = nullptr;
    const char* directory = "C:\\";
    INT show = SW_SHOWNORMAL;
};

ShellExecuteArguments ShellExecuteArgumentsFor(std::string_view target);

}  // namespace quorix
