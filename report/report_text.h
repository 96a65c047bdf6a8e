#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "telemetry_view.h"

namespace quorix {

// The 23 lines of the report, UTF-8, without line ends.
std::vector<std::string> ReportLines(const TelemetryView& view);

// The report as one text, every line ended by `lineEnd`.
std::string ReportText(const TelemetryView& view, std::string_view lineEnd);

}  // namespace quorix
