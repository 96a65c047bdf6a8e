#pragma once

namespace quorix {

// The signal handler that records a stop request; installed by each platform's side.
void OnStopSignal(int signal);

}  // namespace quorix
