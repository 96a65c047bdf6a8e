#pragma once

#include <array>
#include <string>

#include "telemetry_layout.h"

namespace quorix {

// Every text the main window shows and the report reads. The fields bear the names of the
// controls that show them; all texts are UTF-8.
struct TelemetryView {
    TelemetryView();

    std::array<std::string, kBeaconLineCount> Text1;  // QUO2, QUO3, QUO4 as typed
    std::array<std::string, 3> Text3;                 // date, time, RSSI
    Colour RssiColour = kLightGrey;
    std::array<std::string, kChannelCount> Text2;       // channel readings
    std::array<std::string, kChannelCount> Label2;      // channel captions
    std::array<std::string, kChannelCount + 1> Label3;  // units; the last is the RSSI's
    std::string Label9;                                 // status text
};

enum TimeStampField : std::size_t { kDateText = 0, kTimeText = 1, kRssiText = 2 };

}  // namespace quorix
