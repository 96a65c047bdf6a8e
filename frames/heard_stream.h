#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame_assembler.h"
#include "heard_lines.h"

namespace quorix {

// Gathers frames from words heard live, one word at a time: a line goes to the frame
// assembler once it is settled (its value whole, or a word after it), and a frame is handed
// over as soon as it holds all three lines, or when the next one starts. Memory stays flat.
class HeardFrameStream {
  public:
    // The frame, and when its first line started and its last ended.
    using FrameSink = std::function<void(const BeaconFrame&, const HeardTime&)>;

    HeardFrameStream(std::string source, FrameSink sink);

    void Add(HeardWord word);
    // The end of the stream: what is left is settled.
    void Finish();

  private:
    void Settle(bool all);
    void HandOver(const BeaconFrame& frame);

    FrameSink sink_;
    FrameAssembler assembler_;
    std::vector<HeardWord> pending_;
    std::map<std::size_t, HeardTime> fedTimes_;  // by the order lines were fed in
    std::size_t fed_ = 0;
};

}  // namespace quorix
