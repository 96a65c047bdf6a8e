#pragma once

#include <QSqlDatabase>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "archive_location.h"
#include "beacon_frame.h"

namespace quorix {

// Where a frame came from, as the archive keeps it.
enum class FrameSource { Typed, Live, Log, Audio };

struct FrameOrigin {
    FrameSource kind = FrameSource::Typed;
    std::string name;                     // the log or recording; empty when typed
    std::optional<std::int64_t> line;     // a log's line
    std::optional<double> offsetSeconds;  // a recording's offset
    std::optional<double> snrDb;          // heard frames
};

struct ArchiveEntry {
    std::int64_t receivedUtcMs = 0;
    FrameOrigin origin;
    BeaconFrame frame;
};

// A record read back.
struct StoredFrame {
    std::int64_t id = 0;
    std::int64_t receivedUtcMs = 0;
    FrameOrigin origin;
    BeaconFrame frame;  // the lines as received; source and line as stored
    int copies = 1;
};

// Which records to read: received from `fromUtcMs` up to `toUtcMs`, oldest first.
struct ArchiveQuery {
    std::optional<std::int64_t> fromUtcMs;
    std::optional<std::int64_t> toUtcMs;
};

// The archive of frames: SQLite or PostgreSQL through one code path (Qt SQL). The schema
// carries its version and is brought up to date on opening. A frame received again in the same
// pass (the same time stamp, the same UTC day) is one record that counts its copies and keeps
// the copy with fewer problems.
class FrameArchive {
  public:
    static constexpr int kSchemaVersion = 2;

    ~FrameArchive();
    FrameArchive(const FrameArchive&) = delete;
    FrameArchive& operator=(const FrameArchive&) = delete;

    // Opens or creates the archive; empty, with the reason, when it cannot.
    static std::unique_ptr<FrameArchive> Open(const ArchiveLocation& location, std::string& error);

    // Adds the frames in one transaction: all of them or, with the reason, none.
    bool Add(std::span<const ArchiveEntry> entries, std::string& error);
    bool ForEach(const ArchiveQuery& query, const std::function<void(const StoredFrame&)>& each,
                 std::string& error);

    const ArchiveLocation& location() const { return location_; }
    QSqlDatabase database() const;

  private:
    FrameArchive(ArchiveLocation location, QString connection);
    bool Prepare(std::string& error);
    bool Migrate(std::string& error);

    ArchiveLocation location_;
    QString connection_;
};

// The columns of a record's values, in the archive and in rows: "rssi_v", then the channels.
std::span<const std::string_view> ArchiveValueColumns();

}  // namespace quorix
