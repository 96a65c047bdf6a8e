#pragma once

#include <cstddef>
#include <string_view>

namespace quorix {

// Levenshtein distance between two texts.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace quorix
