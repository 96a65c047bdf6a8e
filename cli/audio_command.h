#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorix {

class RowWriter;
struct BeaconFrame;

struct AudioOptions {
    std::optional<double> toneHz;
    std::optional<double> wpm;
    bool text = false;
    // When the recordings began, given on the command line; otherwise a recording's metadata
    // tells, or its file's time (that of its end).
    std::optional<std::int64_t> startUtcMs;
};

// What a recording held, for the messages about it.
struct RecordingSummary {
    bool signalFound = false;  // a keyed tone was found
    double toneHz = 0;
    double wpm = 0;
    double snrDb = 0;
    std::size_t frames = 0;  // rows written
    std::size_t words = 0;
};

// Hears of each frame found, with its offset in the recording, its SNR and when it was on the
// air (the recording's start plus the offset): known where the start was given or the
// recording's metadata says it, else worked out from the file's time.
using FrameHeard =
    std::function<void(const BeaconFrame& frame, double offsetSeconds, double snrDb,
                       std::optional<std::int64_t> receivedUtcMs, std::int64_t heardUtcMs)>;

// Decodes the beacon from a recording and appends its frames as rows, or with `text` the
// plain decoded words with their times. False, with the reason, when the file cannot be read.
bool DecodeRecording(const std::string& path, const AudioOptions& options, RowWriter& writer,
                     std::string& out, std::string& error, RecordingSummary& summary,
                     const FrameHeard& heard = {});

// "tone 812 Hz at 19 WPM, SNR -12 dB", or that no keyed signal was found.
std::string DescribeSignal(const RecordingSummary& summary);

}  // namespace quorix
