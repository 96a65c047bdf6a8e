// What both sides of the stop-request seam share: the signal that asked to stop.
#include "stop_request.h"

#include <csignal>

#include "stop_signal.h"

namespace quorix {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

}  // namespace

void OnStopSignal(int signal) {
    stopSignal = signal;
}

bool StopRequested() {
    return stopSignal != 0;
}

int StopExitStatus() {
    return 128 + static_cast<int>(stopSignal);
}

}  // namespace quorix
