// The POSIX side of reading a stream: opened without waiting for a pipe's writer, and polled,
// so that neither the opening nor a silent writer holds the reader beyond a cancel.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "stream_reading.h"

namespace quorix {
namespace {

constexpr int kCancelCheckMilliseconds = 100;
constexpr std::size_t kPieceBytes = 1 << 16;

}  // namespace

bool ReadStream(const std::string& path, const std::atomic<bool>& cancelled,
                const std::function<bool(std::span<const char>)>& take, std::string& error) {
    const int stream = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (stream < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::vector<char> piece(kPieceBytes);
    bool read = true;
    while (!cancelled) {
        // A pipe that never had a writer is not at its end: the wait goes on until one comes.
        pollfd wanted{stream, POLLIN, 0};
        if (::poll(&wanted, 1, kCancelCheckMilliseconds) <= 0 || cancelled) {
            continue;
        }
        const ssize_t got = ::read(stream, piece.data(), piece.size());
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            read = false;
        }
        if (got <= 0 || !take(std::span<const char>(piece.data(), static_cast<std::size_t>(got)))) {
            break;
        }
    }
    ::close(stream);
    return read;
}

}  // namespace quorix
