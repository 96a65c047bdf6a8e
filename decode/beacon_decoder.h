#pragma once

#include <string_view>

#include "reading_format.h"
#include "telemetry_view.h"

namespace quorix {

// The three-letter month name of the QUO2 line's first character: "1" to "9" and "A" to "C"
// (either case) give Jan to Dec, anything else "???".
std::string_view MonthAbbreviation(std::string_view character);

// Decodes whatever has been typed of the three beacon lines into the view's output texts.
// A line whose text is empty is skipped, and its outputs keep their previous texts. Short or
// malformed lines still decode: a missing field counts as 0.
void DecodeBeaconLines(TelemetryView& view, const NumberSeparators& separators = {});

}  // namespace quorix
