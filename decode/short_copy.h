#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorix {

// Copies `text` to `out` and returns the end of the copy. Rows are built of many texts of a
// few bytes; a library call for each costs more than the bytes, so up to 16 bytes are moved
// as two overlapping words of a fixed size, which the compiler keeps inline.
inline char* CopyShort(char* out, std::string_view text) {
    const char* from = text.data();
    const std::size_t size = text.size();
    const auto overlapping = [&](auto word) {
        std::memcpy(&word, from, sizeof word);
        std::memcpy(out, &word, sizeof word);
        std::memcpy(&word, from + size - sizeof word, sizeof word);
        std::memcpy(out + size - sizeof word, &word, sizeof word);
    };
    if (size >= 8 && size <= 16) {
        overlapping(std::uint64_t{});
    } else if (size >= 4 && size < 8) {
        overlapping(std::uint32_t{});
    } else if (size > 16) {
        std::memcpy(out, from, size);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = from[i];
        }
    }
    return out + size;
}

}  // namespace quorix
