#pragma once

#include <cstddef>
#include <string>

namespace quorix::dsp {

// Levenshtein distance between two texts.
std::size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace quorix::dsp
