#pragma once

#include "reading_format.h"

namespace quorix {

// The user's decimal and group separators as the toolkit reads them from the system locale.
// The window and the command line take them from here alike.
NumberSeparators SystemNumberSeparators();

}  // namespace quorix
