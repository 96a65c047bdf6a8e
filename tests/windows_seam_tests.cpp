// The Windows side of the two platform seams, run under Windows or Wine.
#include <gtest/gtest.h>

#include "code_page.h"
#include "desktop_shell.h"
#include "desktop_shell_windows.h"
#include "links.h"

namespace quorix {
namespace {

TEST(ShellExecuteTest, ArgumentsForATarget) {
    const ShellExecuteArguments arguments = ShellExecuteArgumentsFor("mailto:ops@example.org");
    EXPECT_EQ(arguments.owner, nullptr);
    EXPECT_EQ(arguments.operation, nullptr);
    EXPECT_EQ(arguments.file, "mailto:ops@example.org");
    EXPECT_EQ(arguments.parameters, nullptr);
    EXPECT_STREQ(arguments.directory, "C:\\");
    EXPECT_EQ(arguments.show, 1);
    // The target goes to the shell in the ANSI code page.
    EXPECT_EQ(ShellExecuteArgumentsFor("http://example.org/°").file, "http://example.org/\xB0");
}

TEST(ShellExecuteTest, LinksReachTheShellSeam) {
    std::vector<std::string> targets;
    const DesktopShellHandler previous =
        ReplaceDesktopShellHandler([&](std::string_view target) { targets.emplace_back(target); });
    OpenWebAddress("  http://example.org  ");
    OpenMailAddress("quorix@example.org");
    ReplaceDesktopShellHandler(previous);
    EXPECT_EQ(targets,
              (std::vector<std::string>{"http://example.org", "mailto:quorix@example.org"}));
}

TEST(AnsiCodePageTest, SystemCodePageIsWestern) {
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(ToAnsiCodePage("°C €"),
              "\xB0"
              "C \x80");
}

}  // namespace
}  // namespace quorix
