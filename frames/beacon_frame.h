#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "beacon_decoder.h"
#include "telemetry_layout.h"

namespace quorix {

// One beacon line as found in a log or a recording.
struct ReceivedLine {
    bool present = false;
    std::string text;            // as received; cut after kMaxKeptBytes bytes
    std::size_t characters = 0;  // the whole length in characters
    bool repeated = false;       // the frame held the label more than once; the first is kept
    static constexpr std::size_t kMaxKeptBytes = 256;
};

// The three lines of one frame and where it was found.
struct BeaconFrame {
    std::string source;               // file name, "-" for standard input
    std::optional<std::size_t> line;  // line number of the frame's first label
    // The time stamp of the log line the frame's first label is on, where it has one; UTC
    // milliseconds since 1970.
    std::optional<std::int64_t> loggedUtcMs;
    std::array<ReceivedLine, kBeaconLineCount> lines;

    ReceivedLine& operator[](BeaconLine which) { return lines[static_cast<std::size_t>(which)]; }
    const ReceivedLine& operator[](BeaconLine which) const {
        return lines[static_cast<std::size_t>(which)];
    }
};

// Decodes the frame as the window would with these lines typed into a fresh window: each line
// holds at most as many characters as its box takes, and the numbers use a point.
void DecodeFrame(const BeaconFrame& frame, BeaconTexts& texts);

// What is wrong with the frame, for example "QUO3: 15 of 16 characters; QUO4: 'G' at 3 is not
// hexadecimal"; empty for a clean frame.
std::string FrameProblems(const BeaconFrame& frame);
void AppendFrameProblems(std::string& problems, const BeaconFrame& frame);

// Adds one problem to a list of them, joined by "; "; an empty one adds nothing.
void AppendProblem(std::string& problems, std::string_view problem);

}  // namespace quorix
