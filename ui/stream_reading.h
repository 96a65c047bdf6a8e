#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <string>

namespace quorix {

// Reads a stream (a named pipe, a device) to its end, handing each piece to `take` as it comes;
// `take` returns false to stop there. While nothing comes (a pipe whose writer has not opened
// it yet, a silent writer), `cancelled` is looked at every few tenths of a second, so that a wait
// can always be ended. False, with the reason, when the stream cannot be opened or read.
bool ReadStream(const std::string& path, const std::atomic<bool>& cancelled,
                const std::function<bool(std::span<const char>)>& take, std::string& error);

}  // namespace quorix
