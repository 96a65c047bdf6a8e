#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "beacon_time.h"
#include "frame_archive.h"
#include "postgres_server.h"
#include "test_files.h"

namespace quorix {
namespace {

constexpr std::int64_t kDay = 24 * 3600 * 1000;
constexpr std::int64_t kNoon = 20000 * kDay + 12 * 3600 * 1000;  // 2024-10-04 12:00 UTC

BeaconFrame Frame(const char* quo2, const char* quo3, const char* quo4) {
    BeaconFrame frame;
    const char* lines[] = {quo2, quo3, quo4};
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        frame.lines[k].present = lines[k] != nullptr;
        frame.lines[k].text = lines[k] ? lines[k] : "";
        frame.lines[k].characters = frame.lines[k].text.size();
    }
    return frame;
}

ArchiveEntry Entry(std::int64_t received, BeaconFrame frame, std::int64_t line = 1) {
    ArchiveEntry entry;
    entry.receivedUtcMs = received;
    entry.origin.kind = FrameSource::Log;
    entry.origin.name = "pass.log";
    entry.origin.line = line;
    entry.frame = std::move(frame);
    return entry;
}

enum class Backend { SQLite, PostgreSQL };

// The same tests on an SQLite file and on a real PostgreSQL server.
class FrameArchiveTest : public testing::TestWithParam<Backend> {
  protected:
    static void SetUpTestSuite() { server_ = std::make_unique<test_files::PostgresServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        if (GetParam() == Backend::PostgreSQL) {
            if (!test_files::PostgresServer::ServerPrograms()) {
                GTEST_SKIP() << "PostgreSQL is not installed";
            }
            ASSERT_TRUE(server_->running()) << server_->log();
            std::string error;
            location_ = *ArchiveLocationOf(server_->Url(), error);
            DropTables();
        } else {
            location_.path = (scratch_.path() / "archive.sqlite").string();
        }
    }

    std::unique_ptr<FrameArchive> Open() {
        std::string error;
        std::unique_ptr<FrameArchive> archive = FrameArchive::Open(location_, error);
        EXPECT_TRUE(archive) << error;
        return archive;
    }

    std::vector<StoredFrame> All(FrameArchive& archive, ArchiveQuery query = {}) {
        std::vector<StoredFrame> frames;
        std::string error;
        EXPECT_TRUE(archive.ForEach(
            query, [&](const StoredFrame& f) { frames.push_back(f); }, error))
            << error;
        return frames;
    }

    // Straight through the driver: an archive left unopenable by a test is dropped too.
    void DropTables() {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "quorix-tests-drop");
            db.setHostName(QString::fromStdString(location_.host));
            db.setUserName(QString::fromStdString(location_.user));
            db.setPassword(QString::fromStdString(location_.password));
            db.setDatabaseName(QString::fromStdString(location_.database));
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            query.exec("DROP TABLE IF EXISTS frames");
            query.exec("DROP TABLE IF EXISTS schema_version");
            query.exec("DROP TABLE IF EXISTS outbox");
        }
        QSqlDatabase::removeDatabase("quorix-tests-drop");
    }

    static std::unique_ptr<test_files::PostgresServer> server_;
    test_files::ScratchFolder scratch_{"quorix-archive"};
    ArchiveLocation location_;
};

std::unique_ptr<test_files::PostgresServer> FrameArchiveTest::server_;

TEST_P(FrameArchiveTest, CopiesInOnePassAreOneRecordThatKeepsTheBetterCopy) {
    std::unique_ptr<FrameArchive> archive = Open();
    ASSERT_TRUE(archive);
    const BeaconFrame damaged = Frame("A011230455F", "00595A8GFF0000FF", "80FFD3D4");
    const BeaconFrame clean = Frame("A011230455F", "00595A80FF0000FF", "80FFD3D4");
    const BeaconFrame noStamp = Frame(nullptr, "00595A80FF0000FF", nullptr);
    const std::vector<ArchiveEntry> entries{
        Entry(kNoon, damaged, 1),           Entry(kNoon + 60000, clean, 9),
        Entry(kNoon + 120000, damaged, 17), Entry(kNoon + kDay, clean, 25),
        Entry(kNoon, noStamp, 30),          Entry(kNoon + 1000, noStamp, 31)};
    std::string error;
    ASSERT_TRUE(archive->Add(entries, error)) << error;

    const std::vector<StoredFrame> frames = All(*archive);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].frame[BeaconLine::Quo3].text, "00595A80FF0000FF");  // the clean copy
    EXPECT_EQ(frames[0].origin.line, 9);
    EXPECT_EQ(frames[0].receivedUtcMs, kNoon);  // first heard
    EXPECT_EQ(frames[0].copies, 3);
    EXPECT_EQ(frames[1].copies, 2);  // no time stamp: the same lines
    EXPECT_FALSE(frames[1].frame[BeaconLine::Quo2].present);
    EXPECT_EQ(frames[2].receivedUtcMs, kNoon + kDay);  // another day, another pass
    EXPECT_EQ(frames[2].copies, 1);

    ArchiveQuery firstDay;
    firstDay.toUtcMs = kNoon + kDay - 1;
    EXPECT_EQ(All(*archive, firstDay).size(), 2u);
    ArchiveQuery secondDay;
    secondDay.fromUtcMs = kNoon + 1;
    EXPECT_EQ(All(*archive, secondDay).size(), 1u);
}

TEST_P(FrameArchiveTest, SchemaMadeOnceAndANewerOneRefused) {
    {
        std::unique_ptr<FrameArchive> archive = Open();
        ASSERT_TRUE(archive);
        std::string error;
        ASSERT_TRUE(
            archive->Add(std::vector{Entry(kNoon, Frame("A011230455F", nullptr, nullptr))}, error));
    }
    {
        std::unique_ptr<FrameArchive> archive = Open();  // reopened: nothing made again
        ASSERT_TRUE(archive);
        EXPECT_EQ(All(*archive).size(), 1u);
        QSqlQuery query(archive->database());
        ASSERT_TRUE(query.exec("UPDATE schema_version SET version = 99"));
    }
    std::string error;
    EXPECT_FALSE(FrameArchive::Open(location_, error));
    EXPECT_NE(error.find("newer version"), std::string::npos) << error;
}

// Archives of the first schema keyed each frame by text; brought up to date, a copy heard
// after the upgrade still counts on the record made before it.
TEST_P(FrameArchiveTest, FirstSchemaArchiveKeepsCountingCopies) {
    const BeaconFrame frame = Frame("A011230455F", "00595A80FF0000FF", "80FFD3D4");
    {
        std::unique_ptr<FrameArchive> archive = Open();
        ASSERT_TRUE(archive);
        std::string error;
        ASSERT_TRUE(archive->Add(std::vector{Entry(kNoon, frame)}, error)) << error;
        QSqlQuery query(archive->database());
        for (const char* statement :
             {"UPDATE frames SET stamp_key = NULL, frame_key = 'stamp A01123045 on day 20000'",
              "DROP INDEX frames_by_stamp", "ALTER TABLE frames DROP COLUMN stamp_key",
              "DROP INDEX frames_by_beacon_time",
              "ALTER TABLE frames DROP COLUMN beacon_time_utc_ms", "DROP TABLE outbox",
              "UPDATE schema_version SET version = 1"}) {
            ASSERT_TRUE(query.exec(statement)) << statement;
        }
    }
    std::unique_ptr<FrameArchive> archive = Open();
    ASSERT_TRUE(archive);
    std::string error;
    ASSERT_TRUE(archive->Add(std::vector{Entry(kNoon + 60000, frame, 9)}, error)) << error;
    const std::vector<StoredFrame> frames = All(*archive);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].copies, 2);
}

// The beacon time of a frame: its stamp in the year nearest when it was heard (a log line's
// time, a recording's start and offset), else when it was received; over New Year too.
TEST_P(FrameArchiveTest, BeaconTimeInTheYearNearestWhenHeard) {
    std::unique_ptr<FrameArchive> archive = Open();
    ASSERT_TRUE(archive);
    const std::int64_t newYear = *ParseUtcTime("2027-01-01T00:05:00Z");
    ArchiveEntry heard = Entry(kNoon, Frame("C312359505F", "00595A80FF0000FF", "80FFD3D4"), 1);
    heard.heardUtcMs = newYear;
    ArchiveEntry typed = Entry(newYear, Frame("1010000005F", nullptr, nullptr), 2);
    typed.origin.kind = FrameSource::Typed;
    const ArchiveEntry noStamp = Entry(newYear, Frame("C31235", nullptr, nullptr), 3);
    std::string error;
    ASSERT_TRUE(archive->Add(std::vector{heard, typed, noStamp}, error)) << error;
    const std::vector<StoredFrame> frames = All(*archive);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_TRUE(frames[0].beaconTimeUtcMs);
    EXPECT_EQ(FormatUtcTime(*frames[0].beaconTimeUtcMs), "2026-12-31T14:59:50.000Z");
    ASSERT_TRUE(frames[1].beaconTimeUtcMs);
    EXPECT_EQ(FormatUtcTime(*frames[1].beaconTimeUtcMs), "2026-12-31T15:00:00.000Z");
    EXPECT_FALSE(frames[2].beaconTimeUtcMs);
    // Values not received are NULL, as are the date and time.
    QSqlQuery query(archive->database());
    ASSERT_TRUE(
        query.exec("SELECT beacon_date, beacon_time, rssi_v, temp_px FROM frames "
                   "WHERE source_line = 3"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString(), "Dec, 31");
    for (int column = 1; column < 4; ++column) {
        EXPECT_TRUE(query.value(column).isNull()) << column;
    }
}

// An archive of the second schema, whose records held numbers for fields never received, is
// brought up to date in place: every record's values worked out again from its lines, and a
// beacon time given where the received time tells the year (typed and live frames).
TEST_P(FrameArchiveTest, SecondSchemaArchiveUpgradedInPlace) {
    const std::int64_t received = *ParseUtcTime("2026-10-01T03:31:00Z");
    ArchiveEntry typed = Entry(received, Frame("A011230455F", "7C7B", "80FFD3D4"), 1);
    typed.origin.kind = FrameSource::Typed;
    const ArchiveEntry logged =
        Entry(received, Frame("A011230465F", "7C7B7F7D81807A85", nullptr), 2);
    {
        std::unique_ptr<FrameArchive> archive = Open();
        ASSERT_TRUE(archive);
        std::string error;
        ASSERT_TRUE(archive->Add(std::vector{typed, logged}, error)) << error;
        QSqlQuery query(archive->database());
        // As the second schema stored them: a missing temperature field read as 214.940.
        for (const char* statement :
             {"UPDATE frames SET temp_py = 214.94, problems = 'QUO3: 4 of 16 characters', "
              "problem_count = 1 WHERE source_line = 1",
              "DROP INDEX frames_by_beacon_time",
              "ALTER TABLE frames DROP COLUMN beacon_time_utc_ms", "DROP TABLE outbox",
              "UPDATE schema_version SET version = 2"}) {
            ASSERT_TRUE(query.exec(statement)) << statement;
        }
    }
    std::unique_ptr<FrameArchive> archive = Open();
    ASSERT_TRUE(archive);
    const std::vector<StoredFrame> frames = All(*archive);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_TRUE(frames[0].beaconTimeUtcMs);
    EXPECT_EQ(FormatUtcTime(*frames[0].beaconTimeUtcMs), "2026-10-01T03:30:45.000Z");
    EXPECT_FALSE(frames[1].beaconTimeUtcMs);
    QSqlQuery query(archive->database());
    ASSERT_TRUE(query.exec("SELECT temp_mx, temp_py, problems FROM frames ORDER BY source_line"));
    ASSERT_TRUE(query.next());
    EXPECT_NEAR(query.value(0).toDouble(), -80.523, 1e-9);
    EXPECT_TRUE(query.value(1).isNull());
    EXPECT_NE(query.value(2).toString().indexOf("QUO3: temp_py, temp_my"), -1)
        << query.value(2).toString().toStdString();
    ASSERT_TRUE(query.exec("SELECT version FROM schema_version") && query.next());
    EXPECT_EQ(query.value(0).toInt(), FrameArchive::kSchemaVersion);
}

// Frames whose stamps count up from `first`, oldest first.
std::vector<ArchiveEntry> Numbered(int count, int first = 0) {
    std::vector<ArchiveEntry> entries;
    for (int k = 0; k < count; ++k) {
        char quo2[16];
        std::snprintf(quo2, sizeof quo2, "A%08X5F", first + k);
        entries.push_back(Entry(kNoon, Frame(quo2, "00595A80FF0000FF", "80FFD3D4"), k + 1));
    }
    return entries;
}

// A value the server cannot hold (a NUL in a log line) costs nothing more than itself.
TEST_P(FrameArchiveTest, ANulInALineCostsNotItsBatch) {
    std::unique_ptr<FrameArchive> archive = Open();
    ASSERT_TRUE(archive);
    std::vector<ArchiveEntry> entries = Numbered(1001);
    entries[500].frame.lines[2].text = std::string("80FF\0D3D4", 9);
    std::string error;
    ASSERT_TRUE(archive->Add(entries, error)) << error;
    const std::vector<StoredFrame> frames = All(*archive);
    ASSERT_EQ(frames.size(), entries.size());
    EXPECT_TRUE(frames[500].frame[BeaconLine::Quo4].text.starts_with("80FF"));
}

// Writers at the same frames at once, in opposite orders, both keep every frame: the counted
// copies add up.
TEST_P(FrameArchiveTest, WritersInOppositeOrdersBothKeepTheirFrames) {
    ASSERT_TRUE(Open());
    const std::vector<ArchiveEntry> forward = Numbered(20000);
    const std::vector<ArchiveEntry> backward(forward.rbegin(), forward.rend());
    std::latch start(2);
    std::string errors[2];
    const auto write = [&](const std::vector<ArchiveEntry>& entries, std::string& error) {
        std::unique_ptr<FrameArchive> archive = FrameArchive::Open(location_, error);
        start.arrive_and_wait();
        if (archive && archive->Add(entries, error)) {
            error = "written";
        }
    };
    std::thread first(write, std::cref(forward), std::ref(errors[0]));
    std::thread second(write, std::cref(backward), std::ref(errors[1]));
    first.join();
    second.join();
    EXPECT_EQ(errors[0], "written");
    EXPECT_EQ(errors[1], "written");
    std::unique_ptr<FrameArchive> archive = Open();
    const std::vector<StoredFrame> frames = All(*archive);
    ASSERT_EQ(frames.size(), forward.size());
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(),
                            [](const StoredFrame& f) { return f.copies == 2; }));
}

// Programs opening a new archive at once all find it made, none fails making it.
TEST_P(FrameArchiveTest, ArchiveMadeByTwoAtOnce) {
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        if (GetParam() == Backend::PostgreSQL) {
            DropTables();
        } else {
            location_.path =
                (scratch_.path() / ("new-" + std::to_string(round) + ".sqlite")).string();
        }
        std::latch start(2);
        std::string errors[2];
        const auto open = [&](std::string& error) {
            start.arrive_and_wait();
            std::unique_ptr<FrameArchive> archive = FrameArchive::Open(location_, error);
            if (archive && archive->Add(Numbered(10), error)) {
                error = "written";
            }
        };
        std::thread first(open, std::ref(errors[0]));
        std::thread second(open, std::ref(errors[1]));
        first.join();
        second.join();
        EXPECT_EQ(errors[0], "written") << "round " << round;
        EXPECT_EQ(errors[1], "written") << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, FrameArchiveTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
                         });

// A server restarted while the archive is open gets the next frames again; while it is away,
// the reason says so in words, and the driver's own words stay off standard error.
TEST(FrameArchiveServerTest, ServerRestartedGetsTheNextFrames) {
    if (!test_files::PostgresServer::ServerPrograms()) {
        GTEST_SKIP() << "PostgreSQL is not installed";
    }
    test_files::PostgresServer server;
    ASSERT_TRUE(server.running()) << server.log();
    std::string error;
    const ArchiveLocation location = *ArchiveLocationOf(server.Url(), error);
    std::unique_ptr<FrameArchive> archive = FrameArchive::Open(location, error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(archive->Add(Numbered(10), error)) << error;

    testing::internal::CaptureStderr();
    server.Stop();
    ASSERT_TRUE(server.Start()) << server.log();
    EXPECT_TRUE(archive->Add(Numbered(10, 10), error)) << error;
    server.Stop();
    EXPECT_FALSE(archive->Add(Numbered(10, 20), error));
    EXPECT_FALSE(archive->Add(Numbered(10, 30), error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(error.find("the server cannot be reached ("), std::string::npos) << error;
    EXPECT_EQ(error.find("()"), std::string::npos) << error;

    ASSERT_TRUE(server.Start()) << server.log();
    std::unique_ptr<FrameArchive> again = FrameArchive::Open(location, error);
    ASSERT_TRUE(again) << error;
    std::size_t frames = 0;
    EXPECT_TRUE(again->ForEach(
        {}, [&](const StoredFrame&) { ++frames; }, error));
    EXPECT_EQ(frames, 20u);
}

// What cannot be an archive says why; a server's password never shows in the message.
TEST(FrameArchiveOpenTest, BadPlacesSayWhy) {
    test_files::ScratchFolder scratch("quorix-archive");
    test_files::WriteFile(scratch.path() / "notes.txt", std::string(4096, 'x'));
    std::string error;
    ArchiveLocation notADatabase;
    notADatabase.path = (scratch.path() / "notes.txt").string();
    EXPECT_FALSE(FrameArchive::Open(notADatabase, error));
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;

    ArchiveLocation underAFile;
    underAFile.path = (scratch.path() / "notes.txt" / "archive.sqlite").string();
    EXPECT_FALSE(FrameArchive::Open(underAFile, error));
    EXPECT_NE(error.find("cannot make the folder"), std::string::npos) << error;

    // Another program's SQLite file is left as it is.
    ArchiveLocation foreign;
    foreign.path = (scratch.path() / "notes.sqlite").string();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "quorix-tests-foreign");
        db.setDatabaseName(QString::fromStdString(foreign.path));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec("CREATE TABLE notes (text TEXT)"));
        EXPECT_FALSE(FrameArchive::Open(foreign, error));
        EXPECT_NE(error.find("holds tables of another program (notes) and no archive"),
                  std::string::npos)
            << error;
        EXPECT_EQ(db.tables(), QStringList{"notes"});
    }
    QSqlDatabase::removeDatabase("quorix-tests-foreign");

    EXPECT_FALSE(ArchiveLocationOf("postgresql://me:hunter2@host", error));
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;

    if (!test_files::PostgresServer::ServerPrograms()) {
        GTEST_SKIP() << "PostgreSQL is not installed";
    }
    test_files::PostgresServer server;
    ASSERT_TRUE(server.running()) << server.log();
    std::optional<ArchiveLocation> wrong = ArchiveLocationOf(server.Url(false), error);
    ASSERT_TRUE(wrong);
    wrong->password = "not-the-password";
    EXPECT_FALSE(FrameArchive::Open(*wrong, error));
    EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
    EXPECT_EQ(error.find("not-the-password"), std::string::npos) << error;
    EXPECT_EQ(wrong->Describe().find("not-the-password"), std::string::npos);
}

}  // namespace
}  // namespace quorix
