#include "frame_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "characters.h"
#include "record_insert.h"
#include "sql_error.h"
#include "telemetry_row.h"

namespace quorix {
namespace {

constexpr std::array<std::string_view, 4> kSourceKinds{"typed", "live", "log", "audio"};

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
            << "problem_count";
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

// Binds the values in the order of the columns.
void BindEntry(RecordInsert& insert, const ArchiveEntry& entry, const FrameKey& key,
               FrameRowBuilder& rows) {
    const TelemetryRow& row = rows.Build(entry.frame);
    const FrameOrigin& origin = entry.origin;
    insert.Integer(entry.receivedUtcMs);
    insert.Text(kSourceKinds[static_cast<std::size_t>(origin.kind)]);
    insert.Text(origin.name);
    insert.Integer(origin.line);
    insert.Real(origin.offsetSeconds);
    insert.Real(origin.snrDb);
    for (const std::string_view column : {"quo2", "quo3", "quo4", "date", "time"}) {
        insert.Text(ValueOf(row, column));
    }
    for (const std::string_view column : ArchiveValueColumns()) {
        insert.Real(NumberOf(ValueOf(row, column)));
    }
    const std::string_view problems = ValueOf(row, "problems").value_or("");
    insert.Text(problems);
    insert.Integer(ProblemCount(problems));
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

bool RunMigrationTo(int version, const Dialect& dialect, QSqlQuery& query) {
    for (const QString& statement : MigrationTo(version, dialect)) {
        if (!query.exec(statement)) {
            return false;
        }
    }
    return version != 2 || PackTextStampKeys(query);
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

FrameArchive::FrameArchive(ArchiveLocation location, QString connection)
    : location_(std::move(location)), connection_(std::move(connection)) {}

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
                                                 std::string& error) {
    static std::atomic<int> opened{0};
    const Dialect dialect = DialectOf(location.kind);
    if (!QSqlDatabase::isDriverAvailable(dialect.driver)) {
        error = std::string("Qt's ") + dialect.driver +
                " driver is not installed (Debian: " + DebianPackageOf(location.kind) + ")";
        return nullptr;
    }
    const QString connection = QString("quorix-archive-%1").arg(++opened);
    QSqlDatabase::addDatabase(dialect.driver, connection);
    std::unique_ptr<FrameArchive> archive(new FrameArchive(location, connection));
    if (!archive->Prepare(error) || !archive->Migrate(error)) {
        return nullptr;
    }
    return archive;
}

bool FrameArchive::Prepare(std::string& error) {
    QSqlDatabase db = database();
    if (location_.kind == ArchiveLocation::Kind::SQLite) {
        const QFileInfo file(QString::fromStdString(location_.path));
        if (!QDir().mkpath(file.absolutePath())) {
            error = "cannot make the folder " + file.absolutePath().toStdString();
            return false;
        }
        db.setDatabaseName(file.absoluteFilePath());
    } else {
        db.setHostName(QString::fromStdString(location_.host));
        db.setPort(location_.port);
        db.setUserName(QString::fromStdString(location_.user));
        db.setPassword(QString::fromStdString(location_.password));
        db.setDatabaseName(QString::fromStdString(location_.database));
    }
    if (!db.open()) {
        error = Reason(db.lastError());
        return false;
    }
    if (location_.kind == ArchiveLocation::Kind::SQLite) {
        // Write-ahead logging lets the window and a `quorix log --db` write at once, and a
        // killed writer leaves every committed frame readable.
        QSqlQuery pragma(db);
        for (const char* statement :
             {"PRAGMA busy_timeout = 10000", "PRAGMA journal_mode = WAL",
              "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -32768"}) {
            if (!pragma.exec(statement)) {
                error = Reason(pragma.lastError());
                return false;
            }
        }
    }
    return true;
}

bool FrameArchive::Migrate(std::string& error) {
    QSqlDatabase db = database();
    QSqlQuery query(db);
    int version = 0;
    if (db.tables().contains("schema_version")) {
        if (!query.exec("SELECT version FROM schema_version") || !query.next()) {
            error = "the archive's version cannot be read: " + Reason(query.lastError());
            return false;
        }
        version = query.value(0).toInt();
    } else if (db.tables().contains("frames")) {
        error = "the database holds a frames table that is not an archive of this program";
        return false;
    }
    if (version > kSchemaVersion) {
        error = "the archive was made by a newer version of this program (schema " +
                std::to_string(version) + ")";
        return false;
    }
    const Dialect dialect = DialectOf(location_.kind);
    for (int next = version + 1; next <= kSchemaVersion; ++next) {
        db.transaction();
        if (!RunMigrationTo(next, dialect, query)) {
            error = "the archive cannot be brought to schema " + std::to_string(next) + ": " +
                    Reason(query.lastError());
            db.rollback();
            return false;
        }
        if (!db.commit()) {
            error = Reason(db.lastError());
            return false;
        }
    }
    return true;
}

bool FrameArchive::Add(std::span<const ArchiveEntry> entries, std::string& error) {
    QSqlDatabase db = database();
    if (!db.transaction()) {
        error = Reason(db.lastError());
        return false;
    }
    std::unique_ptr<RecordInsert> stamped =
        RecordInsert::Prepare(db, InsertStatement("stamp_key"), error);
    std::unique_ptr<RecordInsert> unstamped =
        stamped ? RecordInsert::Prepare(db, InsertStatement("frame_key"), error) : nullptr;
    if (!unstamped) {
        db.rollback();
        return false;
    }
    FrameRowBuilder rows;
    for (const ArchiveEntry& entry : entries) {
        const FrameKey key = KeyOf(entry);
        RecordInsert& insert = key.stamp ? *stamped : *unstamped;
        BindEntry(insert, entry, key, rows);
        if (!insert.Run(error)) {
            stamped.reset();
            unstamped.reset();
            db.rollback();
            return false;
        }
    }
    stamped.reset();
    unstamped.reset();
    if (!db.commit()) {
        error = Reason(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

bool FrameArchive::ForEach(const ArchiveQuery& filter,
                           const std::function<void(const StoredFrame&)>& each,
                           std::string& error) {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    query.prepare(
        "SELECT id, received_utc_ms, source_kind, source, source_line, offset_s, snr_db, quo2, "
        "quo3, quo4, copies FROM frames WHERE received_utc_ms >= ? AND received_utc_ms <= ? "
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
        each(stored);
    }
    if (query.lastError().isValid()) {
        error = Reason(query.lastError());
        return false;
    }
    return true;
}

}  // namespace quorix
