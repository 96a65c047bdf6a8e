#pragma once

#include <string>
#include <string_view>

namespace quorix {

// Converts UTF-8 text to the system's single-byte (ANSI) code page, the encoding of the
// report file. On Windows that is the system's ANSI code page; elsewhere Windows-1252, the
// code page of western Windows systems, where the degree sign is the byte B0. A character
// the code page cannot hold becomes "?".
std::string ToAnsiCodePage(std::string_view utf8);

}  // namespace quorix
