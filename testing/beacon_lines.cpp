#include "beacon_lines.h"

#include "telemetry_layout.h"

namespace quorix::dsp {

std::vector<LabelledLine> BeaconLabelledLines() {
    std::vector<LabelledLine> lines;
    for (const BeaconLineFormat& line : kBeaconLines) {
        lines.push_back({std::string(line.label), static_cast<int>(line.characters)});
    }
    return lines;
}

CwDecoderSettings BeaconDecoderSettings() {
    CwDecoderSettings settings;
    settings.lines = BeaconLabelledLines();
    return settings;
}

}  // namespace quorix::dsp
