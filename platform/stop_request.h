#pragma once

#include <cstddef>
#include <cstdio>
#include <span>

namespace quorix {

// Ctrl-C (SIGINT) and SIGTERM become a request to stop that the program checks, so it can
// write what it has decoded before it ends. A read from a pipe or terminal then returns.
void CatchStopRequests();
bool StopRequested();
// The exit status a shell expects after the signal: 128 and its number.
int StopExitStatus();

// A standard output closed by its reader (the other end of a pipe gone) becomes a failed write
// (EPIPE) the program sees, instead of ending it before it has kept what it read.
void CatchClosedOutput();
// Ends the program as a closed output ends it by default: by SIGPIPE where there is one.
[[noreturn]] void EndForClosedOutput();

// Whether the stream is a pipe, a terminal or another source that delivers bit by bit.
bool IsLiveStream(std::FILE* stream);

// Reads what the stream has now, at most `buffer.size()` bytes, waiting only while it has
// nothing. 0 at the end of the stream or on a stop request; -1 on an error (errno says why).
long ReadAvailable(std::FILE* stream, std::span<char> buffer);

}  // namespace quorix
