/*
 * MemorySource::Read copies at most what lies past the position, so a read at the end returns 0.
 */
#include "sample_source.h"

#include <algorithm>

namespace quorix::dsp {

std::size_t MemorySource::Read(std::span<float> out) {
    const std::size_t count = std::min(out.size(), samples_.size() - position_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), count, out.begin());
    position_ += count;
    return count;
}

}  // namespace quorix::dsp
