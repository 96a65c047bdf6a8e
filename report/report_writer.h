#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "reading_format.h"
#include "telemetry_view.h"

namespace quorix {

// The report's file name: the first seven characters of the QUO2 line (month, day, hour and
// minute as typed) and ".txt". An empty line gives ".txt".
std::string ReportFileName(const TelemetryView& view);

// Why a report file name is refused, or empty when it is allowed. The name is typed by the
// operator, so it may not reach outside its directory: path separators, drive or stream
// colons, the other characters Windows refuses in file names and Windows device names are
// refused on every platform alike.
std::optional<std::string> RefusedNameReason(std::string_view name);

// Saves the report of the view in `directory` (the current directory when empty), in the
// system's single-byte code page with CR LF line ends, and sets the status text Label9: "File
// saved to: " and the name, or "File not saved: " with the name and the reason. An earlier
// report of the same name survives any failure. True when the report was saved.
// `separators` formatted the view's numbers; where the code page cannot hold one of them, the
// file's numbers use a point and no grouping instead.
bool WriteReport(TelemetryView& view, const std::filesystem::path& directory = {},
                 const NumberSeparators& separators = {});

}  // namespace quorix
