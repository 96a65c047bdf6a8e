// The Windows side of reading a stream (a named pipe): plain reads, which a cancel ends at the
// next piece that comes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "stream_reading.h"

namespace quorix {

bool ReadStream(const std::string& path, const std::atomic<bool>& cancelled,
                const std::function<bool(std::span<const char>)>& take, std::string& error) {
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<char> piece(1 << 16);
    std::size_t got = 0;
    while (!cancelled && (got = std::fread(piece.data(), 1, piece.size(), stream)) > 0 &&
           take(std::span<const char>(piece.data(), got))) {
    }
    const bool read = std::ferror(stream) == 0;
    if (!read) {
        error = std::strerror(errno);
    }
    std::fclose(stream);
    return read;
}

}  // namespace quorix
