/*
 * Fills the received_utc and beacon_time_utc cells of a frame's row and turns clock readings, file
 * times and option texts into UTC milliseconds. FrameTimes keeps both times as formatted text: Set
 * works them out from a decoded frame and a reference time, SetStored from the numbers an archive
 * kept. received() and beacon() hand out cells that view that text, so a cell must be written
 * before the next Set or SetStored replaces it.
 */
#include "frame_times.h"

#include <chrono>
#include <system_error>

#include "beacon_time.h"
#include "command_options.h"

namespace quorix {
namespace {

std::optional<std::string_view> ViewOf(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::optional<std::string> Formatted(std::optional<std::int64_t> utcMs) {
    return utcMs ? std::optional<std::string>(FormatUtcTime(*utcMs)) : std::nullopt;
}

}  // namespace

void FrameTimes::Set(const BeaconFrame& frame, std::optional<std::int64_t> receivedUtcMs,
                     std::int64_t referenceUtcMs) {
    const ReceivedLine& quo2 = frame[BeaconLine::Quo2];
    received_ = Formatted(receivedUtcMs);
    // The beacon time comes only from a QUO2 line that was received; where there is none, or
    // BeaconTimeUtcMs gives nothing, the cell is empty.
    beacon_ = Formatted(quo2.present ? BeaconTimeUtcMs(quo2.text, referenceUtcMs) : std::nullopt);
}

void FrameTimes::SetStored(std::int64_t receivedUtcMs,
                           std::optional<std::int64_t> beaconTimeUtcMs) {
    received_ = FormatUtcTime(receivedUtcMs);
    beacon_ = Formatted(beaconTimeUtcMs);
}

// The times hold digits, signs, colons and letters alone: written as they stand.
Cell FrameTimes::received() const {
    // The final true is the same flag passed with the source cell in the row builders.
    return {"received_utc", CellType::Text, ViewOf(received_), true};
}

Cell FrameTimes::beacon() const {
    return {"beacon_time_utc", CellType::Text, ViewOf(beacon_), true};
}

// A fresh object holds neither time, so the cell carries the column name and no value, as the
// header and a writer's finish need.
Cell FrameTimes::NoReceived() {
    return FrameTimes().received();
}

Cell FrameTimes::NoBeacon() {
    return FrameTimes().beacon();
}

std::int64_t NowUtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::int64_t> ModifiedUtcMs(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    // file_clock and system_clock may count from different epochs, so the file time is converted
    // to system time before milliseconds are taken.
    const auto system = std::chrono::file_clock::to_sys(modified);
    return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

// A time that does not parse is a usage error naming the option and quoting the text given.
std::int64_t OptionTimeUtcMs(const std::string& option, const std::string& text) {
    const std::optional<std::int64_t> time = ParseUtcTime(text);
    if (!time) {
        throw UsageError(option + " takes a time such as 2026-12-01T10:00:00 (UTC) or " +
                         "2026-12-01T19:00:00+09:00, not '" + text + "'");
    }
    return *time;
}

}  // namespace quorix
