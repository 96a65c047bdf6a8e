#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "beacon_frame.h"
#include "telemetry_row.h"

namespace quorix {

// The cells that say when a frame came: received_utc, where that is known, and
// beacon_time_utc, the frame's own stamp in the year nearest the reference. ISO 8601 in UTC.
// The cells refer to the object's texts, valid until the next Set.
class FrameTimes {
  public:
    void Set(const BeaconFrame& frame, std::optional<std::int64_t> receivedUtcMs,
             std::int64_t referenceUtcMs);
    void SetStored(std::int64_t receivedUtcMs, std::optional<std::int64_t> beaconTimeUtcMs);

    Cell received() const;
    Cell beacon() const;
    // Both cells, each empty, for the columns of a header.
    static Cell NoReceived();
    static Cell NoBeacon();

  private:
    std::optional<std::string> received_;
    std::optional<std::string> beacon_;
};

// The current time, UTC milliseconds since 1970.
std::int64_t NowUtcMs();

// A file's modification time, UTC milliseconds since 1970; empty where it cannot be read.
std::optional<std::int64_t> ModifiedUtcMs(const std::filesystem::path& path);

// A time given to an option: ISO 8601, UTC unless it names a zone; throws UsageError.
std::int64_t OptionTimeUtcMs(const std::string& option, const std::string& text);

}  // namespace quorix
