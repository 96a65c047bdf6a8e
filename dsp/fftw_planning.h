#pragma once

#include <mutex>

namespace quorix::dsp {

// FFTW's planner is not thread-safe: plans are made and destroyed under this lock, since the
// live decoder and the receiver's spectrum run on threads of their own. Executing a plan needs
// no lock.
std::mutex& FftwPlanning();

}  // namespace quorix::dsp
