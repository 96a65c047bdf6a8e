// The Windows side of stop requests and live reading.
#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "stop_request.h"
#include "stop_signal.h"

namespace quorix {

void CatchStopRequests() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

void CatchClosedOutput() {}  // no SIGPIPE: a write to a closed pipe fails as it is

void EndForClosedOutput() {
    std::_Exit(1);
}

bool IsLiveStream(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return GetFileType(handle) != FILE_TYPE_DISK;
}

long ReadAvailable(std::FILE* stream, std::span<char> buffer) {
    if (StopRequested()) {
        return 0;
    }
    return _read(_fileno(stream), buffer.data(), static_cast<unsigned>(buffer.size()));
}

}  // namespace quorix
