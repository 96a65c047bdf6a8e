// The POSIX side of stop requests and live reading.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "stop_request.h"
#include "stop_signal.h"

namespace quorix {

void CatchStopRequests() {
    struct sigaction action {};
    // OnStopSignal serves both SIGINT and SIGTERM; the empty mask blocks no other signal while the
    // handler runs.
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void CatchClosedOutput() {
    std::signal(SIGPIPE, SIG_IGN);
}

void EndForClosedOutput() {
    // The default action comes back first so that the raise ends the process by SIGPIPE; _Exit
    // runs only if the raise returns.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE);
}

bool IsLiveStream(std::FILE* stream) {
    struct stat status {};
    // A stream whose status cannot be read also counts as live.
    return ::fstat(::fileno(stream), &status) != 0 || !S_ISREG(status.st_mode);
}

long ReadAvailable(std::FILE* stream, std::span<char> buffer) {
    for (;;) {
        if (StopRequested()) {
            return 0;
        }
        const ssize_t got = ::read(::fileno(stream), buffer.data(), buffer.size());
        // EINTR loops back to the stop check; data, end of stream and other errors return at once.
        if (got >= 0 || errno != EINTR) {
            return static_cast<long>(got);
        }
    }
}

}  // namespace quorix
