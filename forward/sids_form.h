#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame_archive.h"
#include "outbox.h"
#include "station_settings.h"

namespace quorix {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A frame as the Simple Downlink Share Convention posts it: noradID, source (the call sign),
// timestamp (UTC, ISO 8601 with milliseconds), frame (the lines as text, "QUO2 ... QUO3 ...
// QUO4 ...", hex-encoded), the station's position as locator=longLat with longitude and
// latitude ("59.340W", "6.120S") where it is set, and version (this program's).
FormFields SidsFields(const ArchiveEntry& entry, const StationSettings& station,
                      const std::string& version);

// The fields as an HTTP form body (application/x-www-form-urlencoded).
std::string FormBody(const FormFields& fields);
// The fields of a form body, decoded; for showing what waits.
FormFields FieldsOfBody(const std::string& body);

// Whether the frame goes to the servers: frames whose lines are whole, or any with
// `withProblems`.
bool ShouldForward(const BeaconFrame& frame, const StationSettings& station);

// The letters a frame makes: one for each server.
std::vector<OutboxLetter> LettersFor(const ArchiveEntry& entry, const StationSettings& station,
                                     const std::string& version);

}  // namespace quorix
