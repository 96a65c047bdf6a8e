#pragma once

#include <QString>

#include <cstddef>

#include "telemetry_layout.h"

namespace quorix {

// The thirteen values the archive keeps of a frame, in its column order: the RSSI, then the
// twelve channels (ArchiveValueColumns()).
inline constexpr std::size_t kValueCount = 1 + kChannelCount;

// A value's caption, without trailing blanks, and its unit.
QString ValueCaption(std::size_t value);
QString ValueUnit(std::size_t value);
// "Temp +X face (°C)".
QString ValueHeading(std::size_t value);

// The range a healthy spacecraft's value lies in, from the telemetry layout.
const PlausibleRange& PlausibleRangeOf(std::size_t value);

// Whether a value lies outside its plausible range.
bool IsSuspect(std::size_t value, double reading);
// Why a value is suspect, for a tooltip; empty when it is not.
QString SuspectReason(std::size_t value, double reading);

}  // namespace quorix
