#include "frame_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "beacon_time.h"
#include "characters.h"
#include "outbox.h"
#include "record_insert.h"
#include "sql_error.h"
#include "telemetry_row.h"

namespace quorix {
namespace {

constexpr std::array<std::string_view, 4> kSourceKinds{"typed", "live", "log", "audio"};

// A deadlock or a conflict with another writer is tried again this often in all.
constexpr int kMostTries = 5;
// A lost server is tried again at once, then after pauses that double up to the longest.
constexpr std::chrono::seconds kFirstReconnectPause{1};
constexpr std::chrono::seconds kLongestReconnectPause{60};
// How long a statement that SQLite does not wait for itself is tried again while another
// program holds the file, and the pause between tries.
constexpr std::chrono::seconds kLongestLockWait{10};
constexpr std::chrono::milliseconds kLockRetryPause{10};
// A server's notices (a warning as it shuts down) are not for the user's terminal.
constexpr const char* kServerConnectOptions =
    "connect_timeout=10;options='-c client_min_messages=error'";
// The locks that make and upgrade a server's schema one program at a time, and that write one
// batch at a time: two writers of the same frames in opposite orders would otherwise each wait
// for a record the other holds, again on every try.
constexpr qint64 kSchemaLock = 0x5155524958;
constexpr qint64 kBatchLock = kSchemaLock + 1;

// The frame's own time stamp: month, day, hour, minute and second of QUO2.
constexpr std::size_t kStampCharacters = Quo2Layout::rssi;

// A record's columns besides its values, in the order they are written.
constexpr std::array<std::string_view, 10> kRecordColumns{
    "source_kind", "source", "source_line", "offset_s",    "snr_db",
    "quo2",        "quo3",   "quo4",        "beacon_date", "beacon_time"};

struct Dialect {
    const char* driver;
    const char* key;   // the id column's type
    const char* real;  // a floating-point column's type
};

Dialect DialectOf(ArchiveLocation::Kind kind) {
    return kind == ArchiveLocation::Kind::SQLite
               ? Dialect{"QSQLITE", "INTEGER PRIMARY KEY", "REAL"}
               : Dialect{"QPSQL", "BIGSERIAL PRIMARY KEY", "DOUBLE PRECISION"};
}

const char* DebianPackageOf(ArchiveLocation::Kind kind) {
    return kind == ArchiveLocation::Kind::SQLite ? "libqt6sql6-sqlite" : "libqt6sql6-psql";
}

bool IsRealColumn(std::string_view column) {
    return column == "offset_s" || column == "snr_db";
}

// The statements that bring a schema from one version to the next, by version.
std::vector<QString> MigrationTo(int version, const Dialect& dialect) {
    std::vector<QString> statements;
    if (version == 1) {
        QString table =
            QString("CREATE TABLE frames (id %1, received_utc_ms BIGINT NOT NULL").arg(dialect.key);
        for (const std::string_view column : kRecordColumns) {
            const char* type = column == "source_line" ? "BIGINT"
                               : IsRealColumn(column)  ? dialect.real
                                                       : "TEXT";
            table += QString(", %1 %2").arg(QString::fromUtf8(column.data(), column.size()), type);
        }
        for (const std::string_view column : ArchiveValueColumns()) {
            table += QString(", %1 %2").arg(QString::fromUtf8(column.data(), column.size()),
                                            dialect.real);
        }
        table +=
            ", problems TEXT NOT NULL, problem_count INTEGER NOT NULL,"
            " copies INTEGER NOT NULL DEFAULT 1, frame_key TEXT UNIQUE)";
        statements.push_back(table);
        statements.push_back("CREATE INDEX frames_by_time ON frames (received_utc_ms)");
        statements.push_back("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        statements.push_back("INSERT INTO schema_version (version) VALUES (0)");
    }
    if (version == 2) {
        statements.push_back("ALTER TABLE frames ADD COLUMN stamp_key BIGINT");
        statements.push_back("CREATE UNIQUE INDEX frames_by_stamp ON frames (stamp_key)");
    }
    if (version == 3) {
        statements.push_back(
            QString("ALTER TABLE frames ADD COLUMN %1 BIGINT")
                .arg(QString::fromUtf8(kBeaconTimeColumn.data(), kBeaconTimeColumn.size())));
        statements.push_back(
            QString("CREATE INDEX frames_by_beacon_time ON frames (%1)")
                .arg(QString::fromUtf8(kBeaconTimeColumn.data(), kBeaconTimeColumn.size())));
    }
    if (version == 4) {
        for (QString& statement : OutboxTableStatements(dialect.key)) {
            statements.push_back(std::move(statement));
        }
    }
    statements.push_back(QString("UPDATE schema_version SET version = %1").arg(version));
    return statements;
}

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A row's number: a point and three decimals. Read as thousandths, whose one division gives
// the double nearest the decimal, as strtod would, at a fraction of its cost.
std::optional<double> NumberOf(const std::optional<std::string_view>& text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    constexpr std::size_t kDecimals = 3;
    const bool negative = text->front() == '-';
    const std::string_view digits = text->substr(negative ? 1 : 0);
    const std::size_t point = digits.find('.');
    std::int64_t thousandths = 0;
    std::size_t decimals = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (i == point) {
            continue;
        }
        if (c < '0' || c > '9' || thousandths > (std::int64_t{1} << 50)) {
            return std::strtod(std::string(*text).c_str(), nullptr);
        }
        thousandths = thousandths * 10 + (c - '0');
        decimals += point != std::string_view::npos && i > point ? 1 : 0;
    }
    for (; decimals < kDecimals; ++decimals) {
        thousandths *= 10;
    }
    if (decimals != kDecimals) {
        return std::strtod(std::string(*text).c_str(), nullptr);
    }
    const double value = static_cast<double>(thousandths) / 1000.0;
    return negative ? -value : value;
}

const Cell* CellNamed(const TelemetryRow& row, std::string_view column) {
    for (const Cell& cell : row) {
        if (cell.column == column) {
            return &cell;
        }
    }
    return nullptr;
}

std::optional<std::string_view> ValueOf(const TelemetryRow& row, std::string_view column) {
    const Cell* cell = CellNamed(row, column);
    return cell ? cell->value : std::nullopt;
}

int ProblemCount(std::string_view problems) {
    if (problems.empty()) {
        return 0;
    }
    int count = 1;
    for (std::size_t at = problems.find("; "); at != std::string_view::npos;
         at = problems.find("; ", at + 2)) {
        ++count;
    }
    return count;
}

// The same frame heard again in the same pass: its time stamp and the UTC day it came in. A
// stamp of upper-case hex digits packs into one integer (a small index that stays cached on a
// large archive); any other stamp, or none, keys the record by its text.
struct FrameKey {
    std::optional<qint64> stamp;
    std::string text;
};

constexpr int kStampBits = 4 * static_cast<int>(kStampCharacters);

std::optional<qint64> PackedStamp(std::string_view stamp, std::int64_t day) {
    qint64 packed = 0;
    for (const char c : stamp) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit && (c < 'A' || c > 'F')) {
            return std::nullopt;
        }
        packed = packed * 16 + (digit ? c - '0' : c - 'A' + 10);
    }
    return day * (qint64{1} << kStampBits) + packed;
}

std::int64_t UtcDayOf(std::int64_t utcMs) {
    constexpr std::int64_t kMillisecondsADay = 24 * 3600 * 1000;
    return utcMs / kMillisecondsADay - (utcMs % kMillisecondsADay < 0 ? 1 : 0);
}

std::string TextKey(const std::string& key, std::int64_t day) {
    return key + " on day " + std::to_string(day);
}

FrameKey KeyOf(const ArchiveEntry& entry) {
    const ReceivedLine& quo2 = entry.frame[BeaconLine::Quo2];
    const std::int64_t day = UtcDayOf(entry.receivedUtcMs);
    if (quo2.present && CountCharacters(quo2.text) >= kStampCharacters) {
        const std::string_view stamp = CharacterSlice(quo2.text, 0, kStampCharacters);
        const std::optional<qint64> packed = PackedStamp(stamp, day);
        return packed ? FrameKey{packed, {}}
                      : FrameKey{{}, TextKey("stamp " + std::string(stamp), day)};
    }
    std::string key = "lines";
    for (const ReceivedLine& line : entry.frame.lines) {
        key += line.present ? " " + line.text : std::string(" -");
    }
    return FrameKey{{}, TextKey(key, day)};
}

// Archives made before the packed stamps keyed every frame by its text: "stamp S on day D".
std::optional<qint64> PackedStampOfTextKey(const QString& key) {
    static const QString prefix = "stamp ";
    static const QString infix = " on day ";
    const qsizetype dayAt = prefix.size() + static_cast<qsizetype>(kStampCharacters);
    if (!key.startsWith(prefix) || key.mid(dayAt, infix.size()) != infix) {
        return std::nullopt;
    }
    bool isNumber = false;
    const qint64 day = key.mid(dayAt + infix.size()).toLongLong(&isNumber);
    const std::string stamp = key.mid(prefix.size(), kStampCharacters).toStdString();
    return isNumber ? PackedStamp(stamp, day) : std::nullopt;
}

// The columns a better copy brings along.
QStringList CopiedColumns() {
    QStringList columns;
    for (const std::string_view column : kRecordColumns) {
        columns << Text(column);
    }
    for (const std::string_view column : ArchiveValueColumns()) {
        columns << Text(column);
    }
    columns << "problems"
            << "problem_count" << Text(kBeaconTimeColumn);
    return columns;
}

QStringList InsertedColumns() {
    return QStringList{"received_utc_ms"} + CopiedColumns() + QStringList{"stamp_key", "frame_key"};
}

QStringList Placeholders() {
    QStringList names;
    for (const QString& column : InsertedColumns()) {
        names << ":" + column;
    }
    return names;
}

// An insert that counts a copy where the key column already holds the frame.
QString InsertStatement(const QString& keyColumn) {
    const QStringList copied = CopiedColumns();
    QString statement =
        QString(
            "INSERT INTO frames (%1) VALUES (%2) ON CONFLICT (%3) DO "
            "UPDATE SET copies = frames.copies + 1")
            .arg(InsertedColumns().join(", "), Placeholders().join(", "), keyColumn);
    for (const QString& column : copied) {
        statement += QString(
                         ", %1 = CASE WHEN excluded.problem_count < frames.problem_count "
                         "THEN excluded.%1 ELSE frames.%1 END")
                         .arg(column);
    }
    return statement;
}

// Binds what the row of a frame gives: the lines, date and time, the values, the problems and
// their count.
void BindRowColumns(RecordInsert& insert, const TelemetryRow& row) {
    for (const std::string_view column : {"quo2", "quo3", "quo4", "date", "time"}) {
        insert.Text(ValueOf(row, column));
    }
    for (const std::string_view column : ArchiveValueColumns()) {
        insert.Real(NumberOf(ValueOf(row, column)));
    }
    const std::string_view problems = ValueOf(row, "problems").value_or("");
    insert.Text(problems);
    insert.Integer(ProblemCount(problems));
}

// Binds the values in the order of the columns.
void BindEntry(RecordInsert& insert, const ArchiveEntry& entry, const FrameKey& key,
               FrameRowBuilder& rows) {
    const FrameOrigin& origin = entry.origin;
    insert.Integer(entry.receivedUtcMs);
    insert.Text(kSourceKinds[static_cast<std::size_t>(origin.kind)]);
    insert.Text(origin.name);
    insert.Integer(origin.line);
    insert.Real(origin.offsetSeconds);
    insert.Real(origin.snrDb);
    BindRowColumns(insert, rows.Build(entry.frame));
    insert.Integer(BeaconTimeOf(entry));
    insert.Integer(key.stamp);
    insert.Text(key.stamp ? std::nullopt : std::optional<std::string_view>(key.text));
}

FrameSource SourceOf(const QString& kind) {
    for (std::size_t k = 0; k < kSourceKinds.size(); ++k) {
        if (kind == Text(kSourceKinds[k])) {
            return static_cast<FrameSource>(k);
        }
    }
    return FrameSource::Typed;
}

void ReadLine(const QVariant& value, ReceivedLine& line) {
    line.present = !value.isNull();
    line.text = value.toString().toStdString().substr(0, ReceivedLine::kMaxKeptBytes);
    line.characters = CountCharacters(line.text);
}

// Brings the records of an archive made before the packed stamps under their packed keys.
bool PackTextStampKeys(QSqlQuery& query) {
    std::vector<std::pair<qint64, qint64>> packed;  // id, key
    if (!query.exec("SELECT id, frame_key FROM frames WHERE frame_key LIKE 'stamp %'")) {
        return false;
    }
    while (query.next()) {
        if (const auto key = PackedStampOfTextKey(query.value(1).toString())) {
            packed.emplace_back(query.value(0).toLongLong(), *key);
        }
    }
    if (!query.prepare("UPDATE frames SET stamp_key = ?, frame_key = NULL WHERE id = ?")) {
        return false;
    }
    for (const auto& [id, key] : packed) {
        query.addBindValue(QVariant::fromValue(key));
        query.addBindValue(QVariant::fromValue(id));
        if (!query.exec()) {
            return false;
        }
    }
    return true;
}

// An SQLite file's tables besides SQLite's own.
QStringList OwnTables(const QSqlDatabase& db) {
    QStringList tables = db.tables();
    tables.removeIf([](const QString& name) { return name.startsWith("sqlite_"); });
    return tables;
}

// Runs a statement, tried again while another program holds the file: SQLite gives up at once,
// whatever its busy timeout, on a change of journal mode while another connection opens the
// same new file.
bool ExecWaitingForOthers(QSqlQuery& query, const char* statement) {
    const auto giveUp = std::chrono::steady_clock::now() + kLongestLockWait;
    while (!query.exec(statement)) {
        const bool busy = query.lastError().nativeErrorCode() == QString::number(SQLITE_BUSY);
        if (!busy || std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(kLockRetryPause);
    }
    return true;
}

// The SQLite file at its path is no longer the one open: deleted, or replaced.
bool SqliteFileMoved(const QSqlDatabase& db) {
    sqlite3* handle = SqliteHandleOf(db);
    int moved = 0;
    return handle &&
           sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

// Where a frame came from, for a message.
std::string Origin(const ArchiveEntry& entry) {
    std::string origin = entry.origin.name.empty() ? "a typed frame" : entry.origin.name;
    if (entry.origin.line) {
        origin += " line " + std::to_string(*entry.origin.line);
    }
    return origin;
}

// Records stored before the values were kept only where their digits came: each record's
// values, problems and beacon time are worked out again from its lines, a page at a time. The
// beacon time only where the received time is when the frame was on the air (typed and live
// frames): a log's or a recording's frames were stored with the time they were read in, maybe
// long after the pass, whose year it would not tell safely.
bool RecomputeValues(const QSqlDatabase& db, std::string& reason) {
    constexpr int kPage = 10000;
    QStringList assignments{"beacon_date = :date", "beacon_time = :time"};
    for (const std::string_view column : ArchiveValueColumns()) {
        assignments << QString("%1 = :%1").arg(Text(column));
    }
    assignments << "problems = :problems"
                << "problem_count = :problem_count"
                << QString("%1 = :beacon_time_utc").arg(Text(kBeaconTimeColumn));
    QSqlQuery page(db);
    QSqlQuery update(db);
    if (!update.prepare(
            QString("UPDATE frames SET %1 WHERE id = :id").arg(assignments.join(", ")))) {
        reason = Reason(update.lastError());
        return false;
    }
    const auto text = [](const std::optional<std::string_view>& value) {
        return value ? QVariant(Text(*value)) : QVariant(QMetaType::fromType<QString>());
    };
    FrameRowBuilder rows;
    for (qint64 after = -1;;) {
        std::vector<std::pair<qint64, ArchiveEntry>> entries;
        page.prepare(
            QString("SELECT id, received_utc_ms, source_kind, quo2, quo3, quo4 FROM frames "
                    "WHERE id > ? ORDER BY id LIMIT %1")
                .arg(kPage));
        page.addBindValue(QVariant::fromValue(after));
        if (!page.exec()) {
            reason = Reason(page.lastError());
            return false;
        }
        while (page.next()) {
            ArchiveEntry& entry =
                entries.emplace_back(page.value(0).toLongLong(), ArchiveEntry{}).second;
            entry.receivedUtcMs = page.value(1).toLongLong();
            entry.origin.kind = SourceOf(page.value(2).toString());
            for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
                ReadLine(page.value(static_cast<int>(3 + k)), entry.frame.lines[k]);
            }
        }
        page.finish();
        if (entries.empty()) {
            return true;
        }
        for (const auto& [id, entry] : entries) {
            const TelemetryRow& row = rows.Build(entry.frame);
            update.bindValue(":date", text(ValueOf(row, "date")));
            update.bindValue(":time", text(ValueOf(row, "time")));
            for (const std::string_view column : ArchiveValueColumns()) {
                const std::optional<double> value = NumberOf(ValueOf(row, column));
                update.bindValue(":" + Text(column), value
                                                         ? QVariant(*value)
                                                         : QVariant(QMetaType::fromType<double>()));
            }
            const std::string_view problems = ValueOf(row, "problems").value_or("");
            update.bindValue(":problems", Text(problems));
            update.bindValue(":problem_count", ProblemCount(problems));
            const bool onTheAir =
                entry.origin.kind == FrameSource::Typed || entry.origin.kind == FrameSource::Live;
            const std::optional<std::int64_t> beaconTime =
                onTheAir ? BeaconTimeOf(entry) : std::nullopt;
            update.bindValue(":beacon_time_utc", beaconTime
                                                     ? QVariant::fromValue<qint64>(*beaconTime)
                                                     : QVariant(QMetaType::fromType<qint64>()));
            update.bindValue(":id", QVariant::fromValue(id));
            if (!update.exec()) {
                reason = Reason(update.lastError());
                return false;
            }
        }
        after = entries.back().first;
    }
}

// False with the reason.
bool RunMigrationTo(int version, const Dialect& dialect, const QSqlDatabase& db, QSqlQuery& query,
                    std::string& reason) {
    for (const QString& statement : MigrationTo(version, dialect)) {
        if (!query.exec(statement)) {
            reason = Reason(query.lastError());
            return false;
        }
    }
    if (version == 2 && !PackTextStampKeys(query)) {
        reason = Reason(query.lastError());
        return false;
    }
    return version != 3 || RecomputeValues(db, reason);
}

}  // namespace

std::span<const std::string_view> ArchiveValueColumns() {
    static const std::vector<std::string_view> columns = [] {
        std::vector<std::string_view> names{"rssi_v"};
        for (const ChannelDefinition& channel : kChannels) {
            names.push_back(channel.key);
        }
        return names;
    }();
    return columns;
}

std::string_view SourceKindName(FrameSource kind) {
    return kSourceKinds[static_cast<std::size_t>(kind)];
}

std::optional<std::int64_t> BeaconTimeOf(const ArchiveEntry& entry) {
    const ReceivedLine& quo2 = entry.frame[BeaconLine::Quo2];
    return quo2.present ? BeaconTimeUtcMs(quo2.text, entry.heardUtcMs.value_or(entry.receivedUtcMs))
                        : std::nullopt;
}

// An entry with its key, worked out once for all the tries.
struct FrameArchive::KeyedEntry {
    FrameKey key;
    std::size_t index;
};

FrameArchive::FrameArchive(ArchiveLocation location, Access access, QString connection)
    : location_(std::move(location)),
      access_(access),
      connection_(std::move(connection)),
      reconnectPause_(kFirstReconnectPause) {}

FrameArchive::~FrameArchive() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

QSqlDatabase FrameArchive::database() const {
    return QSqlDatabase::database(connection_, false);
}

std::unique_ptr<FrameArchive> FrameArchive::Open(const ArchiveLocation& location,
                                                 std::string& error, Access access) {
    static std::atomic<int> opened{0};
    const Dialect dialect = DialectOf(location.kind);
    if (!QSqlDatabase::isDriverAvailable(dialect.driver)) {
        error = std::string("Qt's ") + dialect.driver +
                " driver is not installed (Debian: " + DebianPackageOf(location.kind) + ")";
        return nullptr;
    }
    // The counter's address tells apart the copies of this code in one process (the program and
    // its windows plugin each link one), which share Qt's one list of connections.
    const QString connection = QString("quorix-archive-%1-%2")
                                   .arg(reinterpret_cast<quintptr>(&opened), 0, 16)
                                   .arg(++opened);
    QSqlDatabase::addDatabase(dialect.driver, connection);
    std::unique_ptr<FrameArchive> archive(new FrameArchive(location, access, connection));
    int version = 0;
    if (!archive->Connect(error) ||
        !(access == Access::Write ? archive->Migrate(error)
                                  : archive->ReadVersion(version, error))) {
        return nullptr;
    }
    if (access == Access::Read && version == 0) {
        error = "it holds no archive of this program";
        return nullptr;
    }
    return archive;
}

bool FrameArchive::Connect(std::string& error) {
    QSqlDatabase db = database();
    if (location_.kind == ArchiveLocation::Kind::PostgreSQL) {
        db.setHostName(QString::fromStdString(location_.host));
        db.setPort(location_.port);
        db.setUserName(QString::fromStdString(location_.user));
        db.setPassword(QString::fromStdString(location_.password));
        db.setDatabaseName(QString::fromStdString(location_.database));
        db.setConnectOptions(kServerConnectOptions);
        if (!db.open()) {
            error = Reason(db.lastError());
            return false;
        }
        return true;
    }
    const QFileInfo file(QString::fromStdString(location_.path));
    if (access_ == Access::Read) {
        return OpenFileToRead(file, error);
    }
    if (!QDir().mkpath(file.absolutePath())) {
        error = "cannot make the folder " + file.absolutePath().toStdString();
        return false;
    }
    db.setDatabaseName(file.absoluteFilePath());
    if (!db.open()) {
        error = Reason(db.lastError());
        return false;
    }
    // Write-ahead logging lets the window and a `quorix log --db` write at once, and a killed
    // writer leaves every committed frame readable.
    QSqlQuery pragma(db);
    for (const char* statement : {"PRAGMA busy_timeout = 10000", "PRAGMA journal_mode = WAL",
                                  "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -32768"}) {
        if (!ExecWaitingForOthers(pragma, statement)) {
            error = Reason(pragma.lastError());
            return false;
        }
    }
    return true;
}

// An SQLite file opened read-only. Where a write-ahead log is not under way and cannot be set
// up beside the file (a folder the user may not write), the file is read as it stands.
bool FrameArchive::OpenFileToRead(const QFileInfo& file, std::string& error) {
    QSqlDatabase db = database();
    if (!file.exists()) {
        error = "there is no archive there";
        return false;
    }
    db.setConnectOptions("QSQLITE_OPEN_READONLY");
    db.setDatabaseName(file.absoluteFilePath());
    QSqlQuery probe(db);
    if (db.open() && probe.exec("PRAGMA busy_timeout = 10000") &&
        probe.exec("SELECT count(*) FROM sqlite_master")) {
        return true;
    }
    probe.clear();
    db.close();
    db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    db.setDatabaseName(QUrl::fromLocalFile(file.absoluteFilePath()).toString() + "?immutable=1");
    if (!db.open()) {
        error = Reason(db.lastError());
        return false;
    }
    return true;
}

// The archive's schema version, 0 where there is none yet; false, with the reason, where the
// database holds something else.
bool FrameArchive::ReadVersion(int& version, std::string& error) {
    QSqlDatabase db = database();
    // One listing of the tables: another program may be making the schema meanwhile.
    const QStringList tables = OwnTables(db);
    version = 0;
    if (tables.contains("schema_version")) {
        QSqlQuery query(db);
        if (!query.exec("SELECT version FROM schema_version") || !query.next()) {
            error = "the archive's version cannot be read: " + Reason(query.lastError());
            return false;
        }
        version = query.value(0).toInt();
    } else if (tables.contains("frames")) {
        error = "the database holds a frames table that is not an archive of this program";
        return false;
    } else if (location_.kind == ArchiveLocation::Kind::SQLite && !tables.isEmpty()) {
        // A server's database may hold other programs' tables; a file is one program's own.
        error = "the file holds tables of another program (" + tables.join(", ").toStdString() +
                ") and no archive: it is left as it is";
        return false;
    }
    if (version > kSchemaVersion) {
        error = "the archive was made by a newer version of this program (schema " +
                std::to_string(version) + ")";
        return false;
    }
    return true;
}

// Makes the schema, or brings it up to date, in one transaction under a lock, the version read
// again under it: a second program opening the same new archive at once waits, then finds it
// made.
bool FrameArchive::Migrate(std::string& error) {
    int version = 0;
    if (!ReadVersion(version, error)) {
        return false;
    }
    if (version == kSchemaVersion) {
        return true;
    }
    QSqlQuery query(database());
    const bool locked =
        location_.kind == ArchiveLocation::Kind::SQLite
            ? query.exec("BEGIN IMMEDIATE")
            : query.exec("BEGIN") &&
                  query.exec(QString("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLock));
    if (!locked) {
        error = "the archive cannot be locked to make its schema: " + Reason(query.lastError());
        query.exec("ROLLBACK");
        return false;
    }
    if (!ReadVersion(version, error)) {
        query.exec("ROLLBACK");
        return false;
    }
    const Dialect dialect = DialectOf(location_.kind);
    for (int next = version + 1; next <= kSchemaVersion; ++next) {
        std::string reason;
        if (!RunMigrationTo(next, dialect, database(), query, reason)) {
            error =
                "the archive cannot be brought to schema " + std::to_string(next) + ": " + reason;
            query.exec("ROLLBACK");
            return false;
        }
    }
    if (!query.exec("COMMIT")) {
        error = Reason(query.lastError());
        query.exec("ROLLBACK");
        return false;
    }
    return true;
}

// Whether the archive can be written now: a lost server is connected again when its pause is
// over, an SQLite file moved away is made again at its path.
bool FrameArchive::Reachable(SqlProblem& problem) {
    if (location_.kind == ArchiveLocation::Kind::SQLite) {
        return access_ == Access::Read || !SqliteFileMoved(database()) || Reconnect(problem);
    }
    if (!lost_ && database().isOpen()) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextReconnect_) {
        const auto wait = std::chrono::ceil<std::chrono::seconds>(nextReconnect_ - now);
        problem = {lostReason_ + "; tried again in " + std::to_string(wait.count()) + " s",
                   SqlFailure::Connection};
        return false;
    }
    if (Reconnect(problem)) {
        lost_ = false;
        reconnectPause_ = kFirstReconnectPause;
        return true;
    }
    lost_ = true;
    lostReason_ = "the server cannot be reached (" + problem.reason + ")";
    problem.reason = lostReason_;
    nextReconnect_ = now + reconnectPause_;
    reconnectPause_ = std::min(2 * reconnectPause_, kLongestReconnectPause);
    return false;
}

bool FrameArchive::Reconnect(SqlProblem& problem) {
    database().close();
    std::string error;
    if (Connect(error) && Migrate(error)) {
        return true;
    }
    problem = {error, location_.kind == ArchiveLocation::Kind::SQLite ? SqlFailure::Lasting
                                                                      : SqlFailure::Connection};
    return false;
}

bool FrameArchive::Add(std::span<const ArchiveEntry> entries, std::string& error) {
    std::vector<KeyedEntry> keyed;
    keyed.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        keyed.push_back({KeyOf(entries[k]), k});
    }
    std::string leftOut;
    for (int tries = 1;;) {
        SqlProblem problem;
        std::size_t failedAt = keyed.size();
        if (Reachable(problem) && Write(entries, keyed, problem, failedAt)) {
            error = leftOut;
            return true;
        }
        if (problem.kind == SqlFailure::BadValue && failedAt < keyed.size() && keyed.size() > 1) {
            leftOut += (leftOut.empty() ? "" : "; ") + Origin(entries[keyed[failedAt].index]) +
                       " left out: " + problem.reason;
            keyed.erase(keyed.begin() + static_cast<std::ptrdiff_t>(failedAt));
            continue;
        }
        const bool server = location_.kind == ArchiveLocation::Kind::PostgreSQL;
        if (problem.kind == SqlFailure::Connection && server && !lost_) {
            lost_ = true;  // once at once, then after the pauses
            lostReason_ = "the connection to the server was lost (" + problem.reason + ")";
            problem.reason = lostReason_;
        } else if (problem.kind != SqlFailure::Transient || ++tries > kMostTries) {
            error = problem.reason;
            return false;
        }
    }
}

bool FrameArchive::Write(std::span<const ArchiveEntry> entries,
                         const std::vector<KeyedEntry>& keyed, SqlProblem& problem,
                         std::size_t& failedAt) {
    QSqlDatabase db = database();
    if (!db.transaction()) {
        problem = ProblemOf(db.lastError());
        if (problem.reason.empty()) {
            problem = {"the connection was closed", SqlFailure::Connection};
        }
        return false;
    }
    if (location_.kind == ArchiveLocation::Kind::PostgreSQL) {
        QSqlQuery lock(db);
        if (!lock.exec(QString("SELECT pg_advisory_xact_lock(%1)").arg(kBatchLock))) {
            problem = ProblemOf(lock.lastError());
            db.rollback();
            return false;
        }
    }
    std::unique_ptr<RecordInsert> stamped =
        RecordInsert::Prepare(db, InsertStatement("stamp_key"), problem);
    std::unique_ptr<RecordInsert> unstamped =
        stamped ? RecordInsert::Prepare(db, InsertStatement("frame_key"), problem) : nullptr;
    bool written = unstamped != nullptr;
    FrameRowBuilder rows;
    for (std::size_t k = 0; written && k < keyed.size(); ++k) {
        const FrameKey& key = keyed[k].key;
        RecordInsert& insert = key.stamp ? *stamped : *unstamped;
        BindEntry(insert, entries[keyed[k].index], key, rows);
        written = insert.Run(problem);
        failedAt = written ? failedAt : k;
    }
    stamped.reset();
    unstamped.reset();
    if (written && !db.commit()) {
        problem = ProblemOf(db.lastError());
        written = false;
    }
    if (!written) {
        db.rollback();
    }
    return written;
}

bool FrameArchive::ForEach(const ArchiveQuery& filter,
                           const std::function<void(const StoredFrame&)>& each,
                           std::string& error) {
    SqlProblem problem;
    if (!Reachable(problem)) {
        error = problem.reason;
        return false;
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT id, received_utc_ms, source_kind, source, source_line, offset_s, snr_db, quo2, "
        "quo3, quo4, copies, beacon_time_utc_ms FROM frames WHERE received_utc_ms >= ? AND "
        "received_utc_ms <= ? "
        "ORDER BY received_utc_ms, id");
    query.addBindValue(QVariant::fromValue<qint64>(filter.fromUtcMs.value_or(INT64_MIN)));
    query.addBindValue(QVariant::fromValue<qint64>(filter.toUtcMs.value_or(INT64_MAX)));
    if (!query.exec()) {
        error = Reason(query.lastError());
        return false;
    }
    StoredFrame stored;
    while (query.next()) {
        stored.id = query.value(0).toLongLong();
        stored.receivedUtcMs = query.value(1).toLongLong();
        stored.origin.kind = SourceOf(query.value(2).toString());
        stored.origin.name = query.value(3).toString().toStdString();
        stored.origin.line = query.value(4).isNull()
                                 ? std::nullopt
                                 : std::optional<std::int64_t>(query.value(4).toLongLong());
        stored.origin.offsetSeconds = query.value(5).isNull()
                                          ? std::nullopt
                                          : std::optional<double>(query.value(5).toDouble());
        stored.origin.snrDb = query.value(6).isNull()
                                  ? std::nullopt
                                  : std::optional<double>(query.value(6).toDouble());
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            ReadLine(query.value(static_cast<int>(7 + k)), stored.frame.lines[k]);
        }
        stored.frame.source = stored.origin.name;
        stored.frame.line =
            stored.origin.line
                ? std::optional<std::size_t>(static_cast<std::size_t>(*stored.origin.line))
                : std::nullopt;
        stored.copies = query.value(10).toInt();
        stored.beaconTimeUtcMs = query.value(11).isNull()
                                     ? std::nullopt
                                     : std::optional<std::int64_t>(query.value(11).toLongLong());
        each(stored);
    }
    if (query.lastError().isValid()) {
        error = Reason(query.lastError());
        return false;
    }
    return true;
}

}  // namespace quorix
