/*
 * Hands out one process-wide mutex that serialises FFTW plan creation and destruction.
 */
#include "fftw_planning.h"

namespace quorix::dsp {

std::mutex& FftwPlanning() {
    static std::mutex planning;
    return planning;
}

}  // namespace quorix::dsp
