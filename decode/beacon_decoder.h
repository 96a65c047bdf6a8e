#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "reading_format.h"
#include "telemetry_view.h"

namespace quorix {

// The three-letter month name of the QUO2 line's first character: "1" to "9" and "A" to "C"
// (either case) give Jan to Dec, anything else "???".
std::string_view MonthAbbreviation(std::string_view character);
// The same character's month, 1 to 12; empty for anything else.
std::optional<int> MonthNumber(std::string_view character);

// What decoding the three beacon lines gives. The views refer to the decoder's own texts and
// stay valid on this thread until a decoding with other separators.
struct BeaconTexts {
    std::array<bool, kBeaconLineCount> decoded{};  // the line was not empty
    std::string date;
    std::string time;
    std::string_view rssi;
    Colour rssiColour = kLightGrey;
    std::array<std::string_view, kChannelCount> channels{};  // empty where not decoded
};

// Decodes the three lines (as typed) into `texts`; an empty line decodes to nothing.
void DecodeBeaconTexts(const std::array<std::string_view, kBeaconLineCount>& lines,
                       const NumberSeparators& separators, BeaconTexts& texts);

// Decodes whatever has been typed of the three beacon lines into the view's output texts.
// A line whose text is empty is skipped, and its outputs keep their previous texts. Short or
// malformed lines still decode: a missing field counts as 0.
void DecodeBeaconLines(TelemetryView& view, const NumberSeparators& separators = {});

}  // namespace quorix
