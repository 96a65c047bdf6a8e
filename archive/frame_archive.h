#pragma once

#include <QFileInfo>
#include <QSqlDatabase>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_location.h"
#include "beacon_frame.h"
#include "sql_error.h"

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
    // When the frame was on the air, where that is known apart from when it was received: a log
    // line's own time stamp, a recording's start plus the frame's offset. The frame's stamp is
    // resolved to the year nearest it, or nearest the received time where it is empty.
    std::optional<std::int64_t> heardUtcMs;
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
    // The frame's own time stamp as a UTC instant; empty where the stamp was not received whole
    // or names no time.
    std::optional<std::int64_t> beaconTimeUtcMs;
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
    static constexpr int kSchemaVersion = 4;

    // To keep frames: the archive is made, or brought up to date, where needed. To read: only
    // an archive that exists is opened, and nothing in it or around it is changed.
    enum class Access { Write, Read };

    ~FrameArchive();
    FrameArchive(const FrameArchive&) = delete;
    FrameArchive& operator=(const FrameArchive&) = delete;

    // Opens the archive; empty, with the reason, when it cannot.
    static std::unique_ptr<FrameArchive> Open(const ArchiveLocation& location, std::string& error,
                                              Access access = Access::Write);

    // Adds the frames in one transaction. A frame holding a value the archive cannot hold is
    // left out, said in `error`, and the rest written; false, with the reason, when none is.
    // A deadlock or a conflict with another writer is tried again. A lost server is reconnected,
    // after a pause that grows while it stays away; an SQLite file deleted or replaced while
    // open is made again where it was, where the user looks for it.
    bool Add(std::span<const ArchiveEntry> entries, std::string& error);
    bool ForEach(const ArchiveQuery& query, const std::function<void(const StoredFrame&)>& each,
                 std::string& error);

    const ArchiveLocation& location() const { return location_; }
    QSqlDatabase database() const;

  private:
    struct KeyedEntry;

    FrameArchive(ArchiveLocation location, Access access, QString connection);
    bool Connect(std::string& error);
    bool OpenFileToRead(const QFileInfo& file, std::string& error);
    bool ReadVersion(int& version, std::string& error);
    bool Migrate(std::string& error);
    bool Reachable(SqlProblem& problem);
    bool Reconnect(SqlProblem& problem);
    bool Write(std::span<const ArchiveEntry> entries, const std::vector<KeyedEntry>& keyed,
               SqlProblem& problem, std::size_t& failedAt);

    ArchiveLocation location_;
    Access access_;
    QString connection_;
    bool lost_ = false;  // the server's connection, until it is made again
    std::chrono::steady_clock::time_point nextReconnect_;
    std::chrono::seconds reconnectPause_;
    std::string lostReason_;
};

// The name the archive keeps a source under: "typed", "live", "log" or "audio".
std::string_view SourceKindName(FrameSource kind);

// The columns of a record's values, in the archive and in rows: "rssi_v", then the channels.
std::span<const std::string_view> ArchiveValueColumns();

// The column of a record's beacon time: its stamp as milliseconds since 1970 UTC, or NULL.
inline constexpr std::string_view kBeaconTimeColumn = "beacon_time_utc_ms";

// The UTC instant of a frame's stamp: in the year nearest when it was heard, or, where that is
// not known, when it was received.
std::optional<std::int64_t> BeaconTimeOf(const ArchiveEntry& entry);

}  // namespace quorix
