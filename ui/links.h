#pragma once

#include <string_view>

namespace quorix {

// Opens a web address with the desktop's default browser; blanks around it are dropped.
void OpenWebAddress(std::string_view address);

// Opens "mailto:" and the address, as it stands, with the desktop's mail program.
void OpenMailAddress(std::string_view address);

}  // namespace quorix
