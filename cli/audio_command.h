#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix {

class RowWriter;

struct AudioOptions {
    std::optional<double> toneHz;
    std::optional<double> wpm;
    bool text = false;
};

// Decodes the beacon from a recording and appends its frames as rows, or with `text` the
// plain decoded words with their times. False, with the reason, when the file cannot be read.
bool DecodeRecording(const std::string& path, const AudioOptions& options, RowWriter& writer,
                     std::string& out, std::string& error);

}  // namespace quorix
