#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorix {

// The beacon's clock keeps Japan Standard Time, UTC+9, all year.
inline constexpr std::chrono::hours kBeaconClockOffset{9};

// The time stamp a QUO2 line begins with: the month digit, then two decimal digits each of the
// day, hour, minute and second. It names no year.
struct BeaconStamp {
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The stamp of a QUO2 line; empty unless its first nine characters are all there and read as a
// stamp (a month digit 1 to C, decimal digits after it).
std::optional<BeaconStamp> ReadBeaconStamp(std::string_view quo2);

// The stamp as a UTC instant, in milliseconds since 1970, in the year that puts it nearest the
// reference (the time the frame was received): a frame stamped 31 December 23:59 JST and
// received on 1 January is of the year before. Empty where no year near the reference has that
// time (31 April, hour 24, 29 February away from a leap year).
std::optional<std::int64_t> ResolveBeaconStamp(const BeaconStamp& stamp,
                                               std::int64_t referenceUtcMs);

// Both at once: the UTC instant of a QUO2 line's stamp, empty where it has none.
std::optional<std::int64_t> BeaconTimeUtcMs(std::string_view quo2, std::int64_t referenceUtcMs);

// A time given as text, in milliseconds since 1970: an ISO 8601 date (midnight), or a date and
// time joined by "T" or a blank, seconds and their fraction optional ("2026-12-01 10:00",
// "2026-12-01T10:00:00.250"), then "Z", " UTC" or an offset ("+02:00", "-0500"); UTC where
// it names no zone. All of the text must be the time.
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// The date and time a text begins with, as a log line's own time stamp ("2026-12-01 03:14:07
// QUO2 ..."), read as ParseUtcTime reads it; a date alone is none. `length` is set to the bytes
// the time stamp takes.
std::optional<std::int64_t> LeadingTimeStamp(std::string_view text, std::size_t* length = nullptr);

// ISO 8601 in UTC with milliseconds: "2026-12-01T03:30:45.000Z".
std::string FormatUtcTime(std::int64_t utcMs);

}  // namespace quorix
