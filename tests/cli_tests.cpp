#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "beacon_time.h"
#include "frame_archive.h"
#include "log_reader.h"
#include "postgres_server.h"
#include "sids_server.h"
#include "telemetry_row.h"
#include "test_files.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

std::vector<BeaconFrame> FramesOf(std::string_view log, std::size_t pieceSize) {
    std::vector<BeaconFrame> frames;
    BeaconLogReader reader("test.log", [&](const BeaconFrame& frame) { frames.push_back(frame); });
    for (std::size_t i = 0; i < log.size(); i += pieceSize) {
        reader.Feed(log.substr(i, pieceSize));
    }
    reader.Finish();
    return frames;
}

std::string ValueOf(const TelemetryRow& row, std::string_view column) {
    for (const Cell& cell : row) {
        if (cell.column == column) {
            return std::string(cell.value.value_or("<none>"));
        }
    }
    return "<no such column>";
}

// Keeps the builder alive with the row it built.
struct BuiltRow {
    explicit BuiltRow(const BeaconFrame& frame) : row(builder.Build(frame)) {}
    FrameRowBuilder builder;
    const TelemetryRow& row;
    operator const TelemetryRow&() const { return row; }
};

BuiltRow FrameRow(const BeaconFrame& frame) {
    return BuiltRow(frame);
}

using test_files::ReadFile;

struct Expected {
    std::size_t frame;
    std::string_view column;
    std::string_view value;
};

// The frames of pass-1.log: a clean one; one in mixed case with a colon and a tab after the
// label and no QUO4; and, after a garbled QU02 that is passed over, one spread over three log
// lines and decoded as the window would decode it.
constexpr Expected kFixtureRows[] = {
    {0, "line", "2"},
    {0, "date", "Oct, 01"},
    {0, "time", "12:30:45"},
    {0, "rssi_v", "1.855"},
    {0, "rssi_ok", "1"},
    {0, "temp_battery", "-397.606"},
    {0, "v_5_5", "5.022"},
    {0, "problems",
     "QUO3: temp_px 214.940 outside -60..90 degC; QUO3: temp_my -92.534 outside -60..90 degC; "
     "QUO3: temp_pz -397.606 outside -60..90 degC; QUO3: temp_mz 214.940 outside -60..90 degC; "
     "QUO3: temp_transceiver 214.940 outside -30..70 degC; "
     "QUO3: temp_battery -397.606 outside -20..50 degC; QUO4: v_sec_battery 9.961 outside 3..9 V"},
    {1, "quo2", "B0212304510"},
    {1, "quo3", "7C7B7F7D81807A85"},
    {1, "quo4", "<none>"},
    {1, "v_prim_battery", "<none>"},
    {1, "rssi_v", "0.313"},
    {1, "problems",
     "QUO4: missing; QUO3: temp_px -82.926 outside -60..90 degC; "
     "QUO3: temp_mx -80.523 outside -60..90 degC; QUO3: temp_py -90.132 outside -60..90 degC; "
     "QUO3: temp_my -85.328 outside -60..90 degC; QUO3: temp_pz -94.936 outside -60..90 degC; "
     "QUO3: temp_mz -92.534 outside -60..90 degC; "
     "QUO3: temp_transceiver -78.121 outside -30..70 degC; "
     "QUO3: temp_battery -104.545 outside -20..50 degC"},
    {2, "line", "8"},
    {2, "quo2", "C01020304G5"},
    // Values only where their digits were received.
    {2, "rssi_v", "<none>"},
    {2, "rssi_ok", "<none>"},
    {2, "time", "02:03:04"},
    {2, "temp_mx", "-80.523"},
    {2, "temp_py", "<none>"},
    {2, "v_5", "<none>"},
    {2, "problems",
     "QUO2: 'G' at 10 is not hexadecimal; QUO3: 4 of 16 characters; QUO4: 0 of 8 characters; "
     "QUO2: rssi_v not hexadecimal; "
     "QUO3: temp_py, temp_my, temp_pz, temp_mz, temp_transceiver, temp_battery not received; "
     "QUO3: temp_px -82.926 outside -60..90 degC; QUO3: temp_mx -80.523 outside -60..90 degC; "
     "QUO4: v_prim_battery, v_sec_battery, v_5, v_5_5 not received"},
};

TEST(BeaconLogReaderTest, FixtureLogRowByRow) {
    const std::string log = ReadFile(QUORIX_FIXTURES "/pass-1.log");
    // Chunk boundaries anywhere give the same frames.
    for (const std::size_t piece : {log.size(), std::size_t{1}, std::size_t{7}}) {
        const std::vector<BeaconFrame> frames = FramesOf(log, piece);
        ASSERT_EQ(frames.size(), 3u);

        for (const Expected& expected : kFixtureRows) {
            EXPECT_EQ(ValueOf(FrameRow(frames[expected.frame]), expected.column), expected.value)
                << "frame " << expected.frame << ", " << expected.column << ", pieces of " << piece;
        }
    }
}

// Damaged lines: each value is a number only where its field came whole as hexadecimal digits,
// and the problems say why the others are empty.
struct DamagedCase {
    const char* log;  // one frame
    std::vector<std::pair<std::string_view, std::string_view>> cells;
};

TEST(BeaconLogReaderTest, DamagedLinesGiveValuesOnlyWhereDigitsCame) {
    const std::string pass2 = ReadFile(QUORIX_FIXTURES "/pass-2.log");
    const std::string pass2Line2 = pass2.substr(pass2.find('\n') + 1);
    const DamagedCase cases[] = {
        {pass2Line2.c_str(),
         {{"date", "<none>"},
          {"time", "<none>"},
          {"rssi_v", "<none>"},
          {"rssi_ok", "<none>"},
          {"problems",
           "QUO2: 5 of 11 characters; QUO2: '\"' at 1 is not hexadecimal; "
           "QUO2: ',' at 3 is not hexadecimal; QUO2: '\"' at 5 is not hexadecimal; QUO3: missing; "
           "QUO4: missing; QUO2: time, rssi_v not received; QUO2: date not hexadecimal"}}},
        {"QUO3 7C7B",
         {{"temp_px", "-82.926"},
          {"temp_mx", "-80.523"},
          {"temp_py", "<none>"},
          {"temp_battery", "<none>"},
          {"problems",
           "QUO2: missing; QUO3: 4 of 16 characters; QUO4: missing; "
           "QUO3: temp_py, temp_my, temp_pz, temp_mz, temp_transceiver, temp_battery not "
           "received; QUO3: temp_px -82.926 outside -60..90 degC; "
           "QUO3: temp_mx -80.523 outside -60..90 degC"}}},
        {"QUO2 A0112304 QUO4 80FGD3D",
         {{"date", "Oct, 01"},
          {"time", "<none>"},
          {"rssi_v", "<none>"},
          {"v_prim_battery", "5.000"},
          {"v_sec_battery", "<none>"},
          {"v_5", "4.998"},
          {"v_5_5", "<none>"},
          {"problems",
           "QUO2: 8 of 11 characters; QUO3: missing; QUO4: 7 of 8 characters; "
           "QUO4: 'G' at 4 is not hexadecimal; QUO2: time, rssi_v not received; "
           "QUO4: v_5_5 not received; QUO4: v_sec_battery not hexadecimal"}}},
        {"QUO2 D011230455F",
         {{"date", "<none>"},
          {"time", "12:30:45"},
          {"rssi_v", "1.855"},
          {"problems", "QUO3: missing; QUO4: missing; QUO2: month 'D' is not 1 to C"}}},
        {"QUO2 A01 2304\xC3\xA9"
         "5F",
         {{"date", "Oct, 01"},
          {"time", "<none>"},
          {"rssi_v", "<none>"},
          {"problems",
           "QUO2: 3 of 11 characters; QUO3: missing; QUO4: missing; "
           "QUO2: time, rssi_v not received"}}},
        {"QUO2 A0112304\xC3\xA9"
         "5F QUO4 80FFD3D4",
         {{"time", "<none>"},
          {"rssi_v", "1.855"},
          {"v_sec_battery", "9.961"},
          {"problems",
           "QUO2: '\xC3\xA9' at 9 is not hexadecimal; QUO3: missing; QUO2: time not hexadecimal; "
           "QUO4: v_sec_battery 9.961 outside 3..9 V"}}},
        {"QUO2 a01123045FF QUO3 5959595959595959 QUO4 80807f7f",
         {{"date", "Oct, 01"},
          {"rssi_v", "4.980"},
          {"rssi_ok", "0"},
          {"temp_battery", "1.149"},
          {"v_5_5", "3.008"},
          {"problems",
           "QUO2: rssi_v 4.980 outside 0..3.3 V; QUO4: v_5 3.008 outside 4..6 V; "
           "QUO4: v_5_5 3.008 outside 4.4..6.6 V"}}},
        {"QUO2 A011230455F00 QUO3 FFFFFFFFFFFFFFFF",
         {{"time", "12:30:45"},
          {"rssi_v", "1.855"},
          {"temp_px", "-397.606"},
          {"problems",
           "QUO2: 13 of 11 characters; QUO4: missing; QUO3: temp_px -397.606 outside -60..90 "
           "degC; QUO3: temp_mx -397.606 outside -60..90 degC; QUO3: temp_py -397.606 outside "
           "-60..90 degC; QUO3: temp_my -397.606 outside -60..90 degC; QUO3: temp_pz -397.606 "
           "outside -60..90 degC; QUO3: temp_mz -397.606 outside -60..90 degC; "
           "QUO3: temp_transceiver -397.606 outside -30..70 degC; QUO3: temp_battery -397.606 "
           "outside -20..50 degC"}}},
    };
    for (const DamagedCase& c : cases) {
        const std::vector<BeaconFrame> frames = FramesOf(c.log, 64);
        ASSERT_EQ(frames.size(), 1u) << c.log;
        const BuiltRow row = FrameRow(frames[0]);
        for (const auto& [column, value] : c.cells) {
            EXPECT_EQ(ValueOf(row, column), value) << c.log << ": " << column;
        }
    }
}

// A line's own time stamp goes with the frame that starts on it, wherever the pieces of the
// log are cut; a stamp that is no time, or not at the line's start, is none.
TEST(BeaconLogReaderTest, LineTimeStampsGoWithTheirFrames) {
    const std::string log =
        "2026-12-01 03:14:07 QUO2 A011230455F\r\n"
        "2026-12-01 03:14:09 QUO3 00595A80FF0000FF\r\n"
        "2026-12-01T12:15:00+09:00\tQUO2 B0212304510\n"
        "\n"
        "QUO2 C0102030455 at 2026-12-01 03:16:00\r"
        "2026-12-01 25:00:00 QUO2 A011230455F\n"
        "[2026-12-01 03:17:00] QUO2 A011230455F\n";
    const std::optional<std::int64_t> expected[] = {ParseUtcTime("2026-12-01T03:14:07Z"),
                                                    ParseUtcTime("2026-12-01T03:15:00Z"),
                                                    std::nullopt, std::nullopt, std::nullopt};
    for (const std::size_t piece : {log.size(), std::size_t{1}, std::size_t{3}, std::size_t{17}}) {
        const std::vector<BeaconFrame> frames = FramesOf(log, piece);
        ASSERT_EQ(frames.size(), std::size(expected));
        for (std::size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(frames[k].loggedUtcMs, expected[k])
                << "frame " << k << ", pieces of " << piece;
        }
    }
}

TEST(BeaconLogReaderTest, OrphanRepeatedAndEndlessLines) {
    std::string log = "QUO4 80FFD3D4\nQUO2 A011230455F QUO3 1 QUO3 2\nQUO2 ";
    log += std::string(1 << 20, 'F');
    const std::vector<BeaconFrame> frames = FramesOf(log, 4096);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(FrameProblems(frames[0]), "QUO2: missing; QUO3: missing");
    EXPECT_EQ(FrameProblems(frames[1]),
              "QUO3: 1 of 16 characters; QUO3: repeated, the first kept; QUO4: missing");
    EXPECT_EQ(frames[2].lines[0].characters, std::size_t{1} << 20);
    EXPECT_LE(frames[2].lines[0].text.size(), ReceivedLine::kMaxKeptBytes);
    EXPECT_EQ(ValueOf(FrameRow(frames[2]), "rssi_v"), "4.980");
}

std::string Utf16(std::string_view ascii, bool littleEndian, bool withMark) {
    std::string bytes = withMark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (const char c : ascii) {
        bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
}

// Logs as editors and terminals write them: each gives the one frame, found on line 2.
TEST(BeaconLogReaderTest, EncodingsLineEndsAndLabelSigns) {
    const std::string frame = "QUO2 A011230455F\nQUO3 00595A80FF0000FF\nQUO4 80FFD3D4\n";
    const std::string log = "de JA1XYZ 599\n" + frame;
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "de JA1XYZ\n" +
             frame},
        {"UTF-16 LE with a mark", Utf16(log, true, true)},
        {"UTF-16 BE with a mark", Utf16(log, false, true)},
        {"UTF-16 LE without a mark", Utf16(log, true, false)},
        {"UTF-16 BE without a mark", Utf16(log, false, false)},
        {"CR line ends", "de JA1XYZ 599\rQUO2 A011230455F\rQUO3 00595A80FF0000FF\rQUO4 80FFD3D4\r"},
        {"CR LF line ends",
         "de JA1XYZ 599\r\nQUO2 A011230455F\r\nQUO3 00595A80FF0000FF\r\nQUO4 80FFD3D4\r\n"},
        {"= after the labels",
         "de JA1XYZ 599\nQUO2 = A011230455F\nQUO3=00595A80FF0000FF\nQUO4 =80FFD3D4\n"},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {c.bytes.size(), std::size_t{1}, std::size_t{3}}) {
            const std::vector<BeaconFrame> frames = FramesOf(c.bytes, piece);
            ASSERT_EQ(frames.size(), 1u) << c.name;
            const BuiltRow row = FrameRow(frames[0]);
            EXPECT_EQ(FrameProblems(frames[0]), "") << c.name << ", pieces of " << piece;
            EXPECT_EQ(ValueOf(row, "v_5_5"), "5.022") << c.name;
            EXPECT_EQ(ValueOf(row, "line"), "2") << c.name;
        }
    }
}

// A UTF-8 byte order mark right before the first label keeps the label.
TEST(BeaconLogReaderTest, Utf8MarkRightBeforeTheFirstLabel) {
    const std::vector<BeaconFrame> frames = FramesOf("\xEF\xBB\xBFQUO2 A011230455F\n", 2);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(FrameProblems(frames[0]), "QUO3: missing; QUO4: missing");
}

// A live log hands each frame over once it is complete, not at the next frame.
TEST(BeaconLogReaderTest, LiveLogHandsOverCompleteFramesAtOnce) {
    std::vector<BeaconFrame> frames;
    BeaconLogReader reader(
        "-", [&](const BeaconFrame& frame) { frames.push_back(frame); },
        BeaconLogReader::Handover::AsSoonAsComplete);
    reader.Feed("QUO2 A011230455F\nQUO3 00595A80FF0000FF\n");
    EXPECT_TRUE(frames.empty());
    reader.Feed("QUO4 80FFD3D4\n");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(FrameProblems(frames[0]), "");
}

// Text cells that a spreadsheet would run as formulas are defused; numbers stay numbers.
TEST(RowWriterTest, CsvTextCellsNeverBecomeFormulas) {
    BeaconFrame frame;
    frame.source = "@SUM(A1)";
    frame.lines[0] = {true, "=HYPERLINK(\"http://x\",\"y\")", 26};
    frame.lines[1] = {true, "+7C7B7F7D81807A8", 16};
    frame.lines[2] = {true, "-1+2", 4};
    std::string csv;
    CsvRowWriter writer;
    writer.Append(csv, FrameRow(frame));
    const std::string record = csv.substr(csv.find("\r\n") + 2);
    EXPECT_TRUE(
        record.starts_with("'@SUM(A1),,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\","
                           "'+7C7B7F7D81807A8,'-1+2,"))
        << record;
    BeaconFrame cold;
    cold.lines[1] = {true, "FFFFFFFFFFFFFFFF", 16};
    std::string numbers;
    writer.Append(numbers, FrameRow(cold));
    EXPECT_NE(numbers.find(",-397.606,"), std::string::npos);  // a negative number, untouched
}

TEST(RowWriterTest, CsvQuotesAndJsonEscapes) {
    BeaconFrame frame;
    frame.source = "odd \"name\", here.log";
    frame.lines[0] = {true, "A01\x01\xff", 5, false};
    std::string csv;
    CsvRowWriter().Append(csv, FrameRow(frame));
    EXPECT_TRUE(csv.starts_with("file,line,quo2,quo3,quo4,date,time,rssi_v,rssi_ok,temp_px,"));
    EXPECT_NE(csv.find("\r\n\"odd \"\"name\"\", here.log\",,A01\x01\xff,,,\"Oct, 01\",,,,"),
              std::string::npos)
        << csv;

    std::string json;
    JsonRowWriter().Append(json, FrameRow(frame));
    EXPECT_TRUE(
        json.starts_with("{\"file\":\"odd \\\"name\\\", "
                         "here.log\",\"line\":null,\"quo2\":\"A01\\u0001\xEF\xBF\xBD\""));
    EXPECT_NE(json.find("\"time\":null,\"rssi_v\":null,\"rssi_ok\":null,\"temp_px\":null,"),
              std::string::npos);
    EXPECT_TRUE(json.ends_with("}\n"));
}

// One builder serves file after file: each file's name is quoted as it needs, whatever came
// before it.
TEST(RowWriterTest, EachSourceNameQuotedAsItNeeds) {
    FrameRowBuilder builder;
    CsvRowWriter writer;
    std::string csv;
    BeaconFrame frame;
    frame.lines[0] = {true, "A011230455F", 11};
    for (const char* source : {"plain.log", "with, comma.log", "plain.log", "=cmd.log"}) {
        frame.source = source;
        writer.Append(csv, builder.Build(frame));
    }
    EXPECT_NE(csv.find("\r\nplain.log,,A011230455F,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n\"with, comma.log\",,A011230455F,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n'=cmd.log,,A011230455F,"), std::string::npos) << csv;
}

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the quorix program through the shell, in `directory`.
ProgramRun Quorix(const std::string& arguments, const fs::path& directory = fs::current_path(),
                  const std::string& environment = "LC_ALL=C") {
    // Test programs run side by side: each run keeps its standard error apart.
    static int runs = 0;
    const fs::path errors =
        fs::temp_directory_path() /
        ("quorix-cli-test-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
    const std::string command = "cd '" + directory.string() + "' && env " + environment + " '" +
                                QUORIX_PROGRAM + "' " + arguments + " 2>'" + errors.string() + "'";
    ProgramRun run{};
    std::FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadFile(errors);
    fs::remove(errors);
    return run;
}

TEST(QuorixProgramTest, FrameInAPointAndACommaLocale) {
    const std::string frame = "frame A011230455F 00595A80FF0000FF 80FFD3D4";
    const ProgramRun point = Quorix(frame, fs::current_path(), "LC_ALL=en_US.UTF-8");
    EXPECT_EQ(point.status, 0);
    EXPECT_NE(point.out.find("\nDate: Oct, 01  Time: 12:30:45 JST\n"), std::string::npos);
    EXPECT_NE(point.out.find("\nTemp Battery    :   -397.606 °C\n"), std::string::npos);
    EXPECT_NE(point.out.find("\nRSSI            :   1.855 V\n\n"), std::string::npos);

    const ProgramRun comma = Quorix(frame, fs::current_path(), "LC_ALL=de_DE.UTF-8");
    EXPECT_NE(comma.out.find("\nRSSI            :   1,855 V\n\n"), std::string::npos);

    // Machine-readable rows always use a point.
    const ProgramRun csv =
        Quorix(frame + " --format csv", fs::current_path(), "LC_ALL=de_DE.UTF-8");
    EXPECT_NE(
        csv.out.find("\r\n,,A011230455F,00595A80FF0000FF,80FFD3D4,\"Oct, 01\",12:30:45,1.855,"),
        std::string::npos);
    const ProgramRun json = Quorix("frame A01 --format=json");
    EXPECT_NE(json.out.find("\"quo3\":null"), std::string::npos);
    EXPECT_NE(json.out.find("\"date\":\"Oct, 01\",\"time\":null,\"rssi_v\":null,\"rssi_ok\":null,"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"problems\":\"QUO2: 3 of 11 characters; QUO3: missing; QUO4: "
                            "missing; QUO2: time, rssi_v not received\""),
              std::string::npos);
}

class QuorixSaveTest : public testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_ / "out"); }
    test_files::ScratchFolder scratch_{"quorix-cli"};
    const fs::path& dir_ = scratch_.path();
};

TEST_F(QuorixSaveTest, SavesLikeTheWindowAndRefusesUnsafeNames) {
    const ProgramRun saved = Quorix("frame A011230455F 00595A80FF0000FF 80FFD3D4 --save", dir_);
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out, "File saved to: A011230.txt\n");
    EXPECT_EQ(ReadFile(dir_ / "A011230.txt"), ReadFile(QUORIX_FIXTURES "/A011230.txt"));

    const ProgramRun inDirectory = Quorix("frame A011230455F --save --dir out", dir_);
    EXPECT_EQ(inDirectory.status, 0);
    EXPECT_EQ(inDirectory.out, "File saved to: out/A011230.txt\n");

    const ProgramRun refused = Quorix("frame ../../x --save", dir_ / "out");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "quorix: File not saved: ../../x.txt (a file name cannot contain /)\n");
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "x.txt"));
}

TEST_F(QuorixSaveTest, ExitStatuses) {
    const std::string fixtures = QUORIX_FIXTURES;
    const ProgramRun both =
        Quorix("log " + fixtures + "/pass-1.log - < " + fixtures + "/pass-2.log");
    EXPECT_EQ(both.status, 0);
    EXPECT_NE(both.out.find("\r\n-,2,\"\"\"A,1\"\"\","), std::string::npos);

    const ProgramRun missing = Quorix("log nothing-here.log " + fixtures + "/pass-2.log", dir_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quorix: cannot read 'nothing-here.log': No such file or directory\n");
    EXPECT_NE(missing.out.find("pass-2.log,1,"), std::string::npos);  // the rest is still read

    for (const char* usage : {"", "frame", "frame 1 2 3 4", "log --format xml", "log --save",
                              "decode", "frame A --dir out"}) {
        const ProgramRun run = Quorix(usage);
        EXPECT_EQ(run.status, 2) << usage;
        EXPECT_TRUE(run.err.starts_with("quorix: ")) << usage;
        EXPECT_TRUE(run.err.ends_with("; see quorix --help\n")) << usage;
    }
    EXPECT_EQ(Quorix("--help").status, 0);
    EXPECT_TRUE(Quorix("--version").out.starts_with("quorix "));
}

TEST_F(QuorixSaveTest, ReadOnlyReportsFileSizeLimitsAndDataOutput) {
    std::ofstream(dir_ / "A011230.txt") << "EARLIER";
    fs::permissions(dir_ / "A011230.txt", fs::perms::owner_read);
    const ProgramRun readOnly = Quorix("frame A011230455F --save", dir_);
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(readOnly.err, "quorix: File not saved: A011230.txt (the file is read-only)\n");
    EXPECT_EQ(ReadFile(dir_ / "A011230.txt"), "EARLIER");

    // The limit ends the program with a signal unless it takes the write error instead. The
    // message goes to the pipe: no file can be written under the limit.
    const ProgramRun limited = Quorix("frame A011230455F --save --dir out", dir_,
                                      "LC_ALL=C sh -c 'ulimit -f 0; exec \"$0\" \"$@\" 2>&1'");
    EXPECT_EQ(limited.status, 1);
    EXPECT_EQ(limited.out, "quorix: File not saved: out/A011230.txt (file too large)\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "out"));

    const ProgramRun json = Quorix("frame A011230455F --format json --save --dir out", dir_);
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(json.out.starts_with("{") && json.out.ends_with("}\n")) << json.out;
    EXPECT_EQ(json.err, "File saved to: out/A011230.txt\n");
}

// Ctrl-C while a pipe is still open: every frame so far is written, the open one too.
TEST_F(QuorixSaveTest, InterruptedLogKeepsEveryRowSoFar) {
    const std::string script =
        "cd '" + dir_.string() +
        "'\n(printf 'QUO2 A011230455F\\nQUO3 00595A80FF0000FF\\nQUO4 80FFD3D4\\nQUO2 B0\\n';"
        " sleep 3) | '" QUORIX_PROGRAM
        "' log > rows.csv 2>/dev/null & pid=$!;"
        " sleep 1; kill -INT $pid; wait $pid; echo $? > status";
    std::ofstream(dir_ / "interrupt.sh") << script << "\n";
    ASSERT_EQ(std::system(("sh '" + (dir_ / "interrupt.sh").string() + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / "status"), "130\n");
    const std::string rows = ReadFile(dir_ / "rows.csv");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows;
    EXPECT_NE(rows.find("\r\n-,1,A011230455F,00595A80FF0000FF,80FFD3D4,"), std::string::npos);
    EXPECT_NE(rows.find("\r\n-,4,B0,"), std::string::npos);
}

// Export's rows are the log's, with what the archive keeps besides: offset_s, snr_db and the
// received and beacon times that log has too, source and copies. Taken out, the rest is the
// log's row.
std::string AsLogged(std::string exported) {
    for (const std::string_view kept :
         {"\"offset_s\":null,\"snr_db\":null,", ",\"source\":\"log\",\"copies\":1"}) {
        for (std::size_t at = exported.find(kept); at != std::string::npos;
             at = exported.find(kept, at)) {
            exported.erase(at, kept.size());
        }
    }
    return exported;
}

constexpr std::string_view kExportColumns =
    "file,line,quo2,quo3,quo4,date,time,rssi_v,rssi_ok,temp_px,temp_mx,temp_py,temp_my,temp_pz,"
    "temp_mz,temp_transceiver,temp_battery,v_prim_battery,v_sec_battery,v_5,v_5_5,problems,"
    "offset_s,snr_db,received_utc,beacon_time_utc,source,copies\r\n";

// Frames logged into an archive come back out as the log's own rows; the user's own archive
// is the default; times out of range or unreadable are handled.
TEST_F(QuorixSaveTest, LoggedFramesExportAsTheyWereLogged) {
    const std::string logs = "'" QUORIX_FIXTURES "/pass-1.log' '" QUORIX_FIXTURES "/pass-2.log'";
    const std::string received = " --received 2026-10-01T05:00:00+02:00 ";
    const ProgramRun logged = Quorix("log --db archive.sqlite" + received + logs, dir_);
    ASSERT_EQ(logged.status, 0) << logged.err;
    const ProgramRun exported = Quorix("export --db archive.sqlite", dir_);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(exported.out.starts_with(kExportColumns)) << exported.out;
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\n'),
              std::count(logged.out.begin(), logged.out.end(), '\n'));
    const ProgramRun json = Quorix("log --format json" + received + logs, dir_);
    EXPECT_EQ(AsLogged(Quorix("export --db archive.sqlite --format json", dir_).out), json.out);
    EXPECT_NE(json.out.find("\"received_utc\":\"2026-10-01T03:00:00.000Z\","
                            "\"beacon_time_utc\":\"2026-10-01T03:30:45.000Z\"}"),
              std::string::npos)
        << json.out;

    const std::string header(kExportColumns);
    EXPECT_EQ(Quorix("export --db archive.sqlite --from 2999-01-01", dir_).out, header);
    EXPECT_EQ(Quorix("export --db archive.sqlite --to 2000-01-01T00:00:00Z", dir_).out, header);
    EXPECT_EQ(Quorix("export --db archive.sqlite --from yesterday", dir_).status, 2);

    const ProgramRun own =
        Quorix("export", dir_, "LC_ALL=C XDG_DATA_HOME=" + (dir_ / "xdg").string());
    EXPECT_EQ(own.out, header) << own.err;
    EXPECT_FALSE(fs::exists(dir_ / "xdg"));  // nothing kept yet, and export makes nothing

    test_files::WriteFile(dir_ / "notes.txt", std::string(4096, 'x'));
    const ProgramRun refused = Quorix("log --db notes.txt " + logs, dir_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot open the archive notes.txt"), std::string::npos)
        << refused.err;
}

// Export reads an archive as it stands: it makes no folder nor file, and reads one the user may
// read but not write.
TEST_F(QuorixSaveTest, ExportOnlyReads) {
    const ProgramRun missing = Quorix("export --db no/such/dir/x.sqlite", dir_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open the archive no/such/dir/x.sqlite: there is no archive"),
              std::string::npos)
        << missing.err;
    EXPECT_FALSE(fs::exists(dir_ / "no"));

    const ProgramRun logged =
        Quorix("log --db kept/archive.sqlite " QUORIX_FIXTURES "/pass-1.log", dir_);
    ASSERT_EQ(logged.status, 0) << logged.err;
    const std::string bytes = ReadFile(dir_ / "kept" / "archive.sqlite");
    // Root may write anything: the reader is then "nobody".
    const bool root = geteuid() == 0;
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
    if (!root) {
        fs::permissions(dir_ / "kept" / "archive.sqlite", fs::perms::owner_read);
        fs::permissions(dir_ / "kept", readOnly);
    }
    const ProgramRun exported = Quorix("export --db kept/archive.sqlite", dir_,
                                       root ? "LC_ALL=C runuser -u nobody --" : "LC_ALL=C");
    fs::permissions(dir_ / "kept", fs::perms::owner_all);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_TRUE(exported.out.starts_with(kExportColumns)) << exported.out;
    EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\n'),
              std::count(logged.out.begin(), logged.out.end(), '\n'));
    EXPECT_EQ(ReadFile(dir_ / "kept" / "archive.sqlite"), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "kept"), fs::directory_iterator()), 1);
}

// A writer killed in the middle of a bulk insert leaves an archive that opens and holds whole
// batches only.
TEST_F(QuorixSaveTest, KilledDuringABulkInsertLeavesAReadableArchive) {
    std::string log;
    for (int frame = 0; frame < 400000; ++frame) {
        char line[96];
        std::snprintf(line, sizeof line, "QUO2 A%08X5F QUO3 00595A80FF0000FF QUO4 80FFD3D4\n",
                      frame);
        log += line;
    }
    test_files::WriteFile(dir_ / "big.log", log);
    const std::string script = "cd '" + dir_.string() +
                               "'\n'" QUORIX_PROGRAM
                               "' log --db archive.sqlite big.log > /dev/null 2>&1 & pid=$!;"
                               " sleep 2; kill -KILL $pid; wait $pid; echo $? > status";
    test_files::WriteFile(dir_ / "kill.sh", script + "\n");
    ASSERT_EQ(std::system(("sh '" + (dir_ / "kill.sh").string() + "'").c_str()), 0);
    ASSERT_EQ(ReadFile(dir_ / "status"), "137\n") << "the writer ended before it was killed";
    const ProgramRun exported = Quorix("export --db archive.sqlite", dir_);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto rows = std::count(exported.out.begin(), exported.out.end(), '\n') - 1;
    EXPECT_EQ(rows % 20000, 0) << rows;
}

TEST(QuorixProgramTest, HelpForEachCommandAndControlCharactersRefused) {
    struct Asked {
        const char* arguments;
        const char* command;
    };
    for (const Asked asked :
         {Asked{"frame --help", "frame"}, Asked{"frame -h", "frame"}, Asked{"help frame", "frame"},
          Asked{"log --help", "log"}, Asked{"help log", "log"}, Asked{"audio --help", "audio"},
          Asked{"help audio", "audio"}}) {
        const ProgramRun help = Quorix(asked.arguments);
        EXPECT_EQ(help.status, 0) << asked.arguments;
        EXPECT_TRUE(help.out.starts_with(std::string("Usage: quorix ") + asked.command + " "))
            << asked.arguments;
    }
    EXPECT_TRUE(Quorix("help").out.starts_with("Usage: quorix frame"));
    EXPECT_EQ(Quorix("help decode").status, 2);

    const ProgramRun injected = Quorix("frame A011230455F \"$(printf '00\\r\\nRSSI : 9')\" --save");
    EXPECT_EQ(injected.status, 2);
    EXPECT_EQ(injected.err,
              "quorix: a beacon line cannot hold control characters; see quorix --help\n");
}

// Every command takes its options by the same rules: an option it does not have, long or short,
// and a value out of what the option takes are usage errors.
TEST(QuorixProgramTest, OptionsFollowTheSameRulesEverywhere) {
    for (const char* usage :
         {"log -x", "frame A011230455F -x", "export -x", "audio -x pass.wav", "log --format",
          "frame A --format=yaml", "export --from", "help -x"}) {
        const ProgramRun run = Quorix(usage);
        EXPECT_EQ(run.status, 2) << usage;
        EXPECT_TRUE(run.err.starts_with("quorix: ")) << usage << run.err;
        EXPECT_TRUE(run.err.ends_with("; see quorix --help\n")) << usage << run.err;
    }
    EXPECT_EQ(Quorix("log -x").err, "quorix: unknown option '-x'; see quorix --help\n");
    // A file that starts with "-" is named after "--"; the last of a repeated option counts.
    const std::string header = Quorix("log < /dev/null").out;
    const ProgramRun named = Quorix("log --format json --format csv -- -x");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.out, header);
    EXPECT_EQ(named.err, "quorix: cannot read '-x': No such file or directory\n");

    const ProgramRun help = Quorix("help --help");
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: quorix help [COMMAND]")) << help.out;
    const std::string general = Quorix("--help").out;
    std::string page = ReadFile(QUORIX_MAN_PAGE);
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.erase(at, 1);
    }
    EXPECT_NE(general.find("--db PATH|URL    log, audio, listen: keep"), std::string::npos);
    EXPECT_NE(page.find("log, audio, listen: keep"), std::string::npos);
    EXPECT_NE(general.find("130 after Ctrl-C"), std::string::npos);
    EXPECT_NE(page.find("130 after Ctrl-C"), std::string::npos);
}

// A time that does not read whole, or a --from after the --to, is a usage error, not a day's
// start.
TEST_F(QuorixSaveTest, ExportTimesMustReadWhole) {
    for (const char* from : {"2026-12-13T25:00", "2026-12-13T23:61", "2026-12-13Tgarbage",
                             "2026-12-13xyz", "2026-13-01", "yesterday"}) {
        const ProgramRun run =
            Quorix(std::string("export --db archive.sqlite --from ") + from, dir_);
        EXPECT_EQ(run.status, 2) << from;
        EXPECT_EQ(run.out, "") << from;
        EXPECT_NE(run.err.find(std::string("not '") + from + "'"), std::string::npos) << run.err;
    }
    const ProgramRun reversed =
        Quorix("export --db archive.sqlite --from 2026-12-14 --to 2026-12-13T23:00", dir_);
    EXPECT_EQ(reversed.status, 2);
    EXPECT_EQ(reversed.err,
              "quorix: --from 2026-12-14 is after --to 2026-12-13T23:00; see quorix --help\n");
    ASSERT_EQ(Quorix("log --db archive.sqlite " QUORIX_FIXTURES "/pass-1.log", dir_).status, 0);
    for (const char* good : {"--from 2026-12-13", "--from 2026-12-13T10:00 --to 2026-12-13T10:00",
                             "--to 2026-12-13T10:00:00+02:00"}) {
        EXPECT_EQ(Quorix(std::string("export --db archive.sqlite ") + good, dir_).status, 0)
            << good;
    }
}

// A log whose lines carry their own time stamps, over New Year: each frame's beacon time in the
// year nearest its line's time, in whatever zone the line names; a line without one is taken
// as received at --received. The archive keeps the same times.
TEST_F(QuorixSaveTest, LogLinesOwnTimesGiveExactBeaconTimes) {
    test_files::WriteFile(dir_ / "new-year.log",
                          "# pass over New Year\n"
                          "2026-12-31 14:59:58 QUO2 C312359505F\n"
                          "2026-12-31 15:00:00 QUO3 5959595959595959\r\n"
                          "2027-01-01T00:00:30+09:00 de JA1ABC QUO2 1010000005F\r"
                          "QUO2 A011230455F\n");
    const std::string args = "--format json --received 2027-01-02T12:31:00+09:00 new-year.log";
    const ProgramRun logged = Quorix("log --db archive.sqlite " + args, dir_);
    ASSERT_EQ(logged.status, 0) << logged.err;
    const char* expected[] = {
        "\"received_utc\":\"2026-12-31T14:59:58.000Z\","
        "\"beacon_time_utc\":\"2026-12-31T14:59:50.000Z\"}",
        "\"received_utc\":\"2026-12-31T15:00:30.000Z\","
        "\"beacon_time_utc\":\"2026-12-31T15:00:00.000Z\"}",
        // Received in January: October is the one before.
        "\"received_utc\":\"2027-01-02T03:31:00.000Z\","
        "\"beacon_time_utc\":\"2026-10-01T03:30:45.000Z\"}",
    };
    std::istringstream rows(logged.out);
    std::string row;
    for (const char* times : expected) {
        ASSERT_TRUE(std::getline(rows, row));
        EXPECT_TRUE(row.ends_with(times)) << row;
    }
    EXPECT_FALSE(std::getline(rows, row));
    EXPECT_EQ(AsLogged(Quorix("export --db archive.sqlite --format json", dir_).out), logged.out);
}

// Export gives back every column the archive keeps of a frame.
TEST_F(QuorixSaveTest, ExportRoundTripsEveryStoredColumn) {
    ArchiveLocation location;
    location.path = (dir_ / "archive.sqlite").string();
    std::string error;
    {
        std::unique_ptr<FrameArchive> archive = FrameArchive::Open(location, error);
        ASSERT_TRUE(archive) << error;
        ArchiveEntry entry;
        entry.receivedUtcMs = *ParseUtcTime("2026-10-01T03:31:02.125Z");
        entry.origin = {FrameSource::Audio, "pass.wav", std::nullopt, 12.345678, -3.25};
        const char* lines[] = {"A011230455F", "7C7B", "80FFD3D4"};
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            entry.frame.lines[k] = {true, lines[k], std::string_view(lines[k]).size()};
        }
        ArchiveEntry again = entry;
        again.receivedUtcMs += 1000;
        ArchiveEntry typed;
        typed.receivedUtcMs = *ParseUtcTime("2026-10-02T00:00:00Z");
        typed.origin.line = 7;
        typed.frame.lines[0] = {true, "B0", 2};
        ASSERT_TRUE(archive->Add(std::vector{entry, again, typed}, error)) << error;
    }
    const ProgramRun exported = Quorix("export --db archive.sqlite --format json", dir_);
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::istringstream rows(exported.out);
    std::string audio;
    std::string typed;
    ASSERT_TRUE(std::getline(rows, audio) && std::getline(rows, typed)) << exported.out;
    for (const char* cell :
         {"\"file\":\"pass.wav\",\"line\":null,\"quo2\":\"A011230455F\",\"quo3\":\"7C7B\","
          "\"quo4\":\"80FFD3D4\",\"date\":\"Oct, 01\",\"time\":\"12:30:45\",\"rssi_v\":1.855,",
          "\"temp_mx\":-80.523,\"temp_py\":null,", "\"v_5_5\":5.022,",
          "\"problems\":\"QUO3: 4 of 16 characters; QUO3: temp_py, temp_my",
          "\"offset_s\":12.345678,\"snr_db\":-3.25,\"received_utc\":\"2026-10-01T03:31:02.125Z\","
          "\"beacon_time_utc\":\"2026-10-01T03:30:45.000Z\",\"source\":\"audio\",\"copies\":2}"}) {
        EXPECT_NE(audio.find(cell), std::string::npos) << cell << "\n" << audio;
    }
    for (const char* cell :
         {"\"file\":null,\"line\":7,\"quo2\":\"B0\",\"quo3\":null,", "\"date\":null,\"time\":null,",
          "\"offset_s\":null,\"snr_db\":null,\"received_utc\":"
          "\"2026-10-02T00:00:00.000Z\",\"beacon_time_utc\":null,"
          "\"source\":\"typed\",\"copies\":1}"}) {
        EXPECT_NE(typed.find(cell), std::string::npos) << cell << "\n" << typed;
    }
}

// A file name that is not UTF-8 is spelled alike by log and by export from the archive.
TEST_F(QuorixSaveTest, FileNamesSpelledAlikeByLogAndExport) {
    const std::string name = "pass-\xff\xfe.log";
    std::filesystem::copy_file(QUORIX_FIXTURES "/pass-1.log", dir_ / name);
    const std::string received = "--received 2026-10-01T03:31:00Z '" + name + "'";
    const ProgramRun logged = Quorix("log --db archive.sqlite " + received, dir_);
    ASSERT_EQ(logged.status, 0) << logged.err;
    EXPECT_NE(logged.out.find("\r\npass-\xEF\xBF\xBD\xEF\xBF\xBD.log,2,"), std::string::npos)
        << logged.out;
    EXPECT_EQ(AsLogged(Quorix("export --db archive.sqlite --format json", dir_).out),
              Quorix("log --format json " + received, dir_).out);
}

// Every command and option of the help is in the manual page, and the page's columns are the
// rows' own.
TEST(QuorixProgramTest, ManualPageAgreesWithTheHelp) {
    const std::string help = Quorix("--help").out;
    std::string page = ReadFile(QUORIX_MAN_PAGE);
    for (std::size_t at = page.find("\\-"); at != std::string::npos; at = page.find("\\-", at)) {
        page.erase(at, 1);
    }
    for (std::size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        const std::string option = help.substr(at, help.find_first_of(" ,=\n]", at) - at);
        EXPECT_NE(page.find(option), std::string::npos) << option;
    }
    for (const char* command : {"frame", "log", "audio", "export", "help"}) {
        EXPECT_NE(page.find(std::string(".B quorix ") + command), std::string::npos) << command;
    }
    const std::string header = Quorix("log < /dev/null").out;
    std::string columns;  // as the page lists them: "file, line, ..."
    for (const char c : header.substr(0, header.find("\r\n"))) {
        columns += c;
        if (c == ',') {
            columns += ' ';
        }
    }
    std::replace(page.begin(), page.end(), '\n', ' ');
    EXPECT_NE(page.find(columns), std::string::npos) << columns;
}

}  // namespace
}  // namespace quorix

#ifdef QUORIX_HAS_AUDIO
#include "audio_file.h"
#include "cw_generator.h"

namespace quorix {
namespace {

TEST_F(QuorixSaveTest, AudioRowsTextAndErrors) {
    dsp::CwRecipe recipe;
    recipe.text = "CQ QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    recipe.snrDb = 6;
    const dsp::CwRecording recording = dsp::GenerateCw(recipe);
    ASSERT_TRUE(
        dsp::WriteAudioFile((dir_ / "pass.wav").string(), recording.samples, recording.sampleRate));
    std::ofstream(dir_ / "notes.wav") << "not a recording";

    const ProgramRun csv = Quorix("audio pass.wav", dir_);
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(",problems,offset_s,snr_db,received_utc,beacon_time_utc\r\n"),
              std::string::npos);
    EXPECT_NE(csv.out.find("\r\npass.wav,,A011230455F,00595A80FF0000FF,80FFD3D4,\"Oct, 01\","
                           "12:30:45,1.855,1,214.940,1.149,-1.253,-92.534,-397.606,214.940,"
                           "214.940,-397.606,5.000,9.961,4.998,5.022,"
                           "QUO3: temp_px 214.940 outside -60..90 degC;"),
              std::string::npos)
        << csv.out;

    const ProgramRun json = Quorix("audio --format json --tone 800 --wpm 20 pass.wav", dir_);
    EXPECT_NE(json.out.find("\"quo3\":\"00595A80FF0000FF\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"offset_s\":"), std::string::npos);
    // The file's time tells the beacon time's year; only a start given tells when it came.
    EXPECT_NE(json.out.find("\"received_utc\":null,\"beacon_time_utc\":\""), std::string::npos);
    const ProgramRun started =
        Quorix("audio --format json --start 2026-10-01T12:30:00+09:00 pass.wav", dir_);
    EXPECT_NE(started.out.find("\"received_utc\":\"2026-10-01T03:30:0"), std::string::npos)
        << started.out;
    EXPECT_NE(started.out.find("\"beacon_time_utc\":\"2026-10-01T03:30:45.000Z\"}"),
              std::string::npos);
    EXPECT_EQ(Quorix("audio --start yesterday pass.wav", dir_).status, 2);

    const ProgramRun text = Quorix("audio --text pass.wav", dir_);
    EXPECT_TRUE(text.out.starts_with("1.0")) << text.out;  // a second of silence first
    EXPECT_NE(text.out.find("\tCQ\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\tQUO4\n"), std::string::npos);

    const ProgramRun bad = Quorix("audio notes.wav pass.wav", dir_);
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(bad.err.starts_with("quorix: cannot read 'notes.wav': ")) << bad.err;
    EXPECT_NE(bad.out.find("A011230455F"), std::string::npos);  // the rest is still read
    EXPECT_EQ(Quorix("audio --tone loud pass.wav", dir_).status, 2);
    EXPECT_EQ(Quorix("audio", dir_).status, 2);

    // A stream is read once, whatever its format: a pipe, or a FIFO named as a file.
    ASSERT_TRUE(dsp::WriteAudioFile((dir_ / "pass.flac").string(), recording.samples,
                                    recording.sampleRate));
    for (const char* piped : {"cat pass.wav | ", "cat pass.flac | "}) {
        const ProgramRun run = Quorix(
            "audio -", dir_, std::string("LC_ALL=C sh -c '") + piped + "exec \"$0\" \"$@\"'");
        EXPECT_EQ(run.status, 0) << piped << run.err;
        EXPECT_NE(run.out.find("\r\n-,,A011230455F,00595A80FF0000FF,80FFD3D4,"), std::string::npos)
            << piped << run.out;
    }
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    const ProgramRun fifo = Quorix("audio --text fifo", dir_,
                                   "LC_ALL=C sh -c 'cat pass.flac > fifo & exec \"$0\" \"$@\"'");
    EXPECT_NE(fifo.out.find("\tA011230455F\n"), std::string::npos) << fifo.out << fifo.err;

    // A damaged recording after a good one: the good one's rows are written all the same.
    ASSERT_TRUE(
        dsp::WriteAudioFile((dir_ / "pass.ogg").string(), recording.samples, recording.sampleRate));
    fs::copy_file(dir_ / "pass.ogg", dir_ / "cut.ogg");
    fs::resize_file(dir_ / "cut.ogg", fs::file_size(dir_ / "pass.ogg") / 3);
    const ProgramRun damaged = Quorix("audio pass.wav cut.ogg", dir_);
    EXPECT_NE(damaged.out.find("\r\npass.wav,,A011230455F,"), std::string::npos) << damaged.err;

    // What was found is said: always when nothing, with --verbose for every recording.
    dsp::CwRecipe other = recipe;
    other.text = "CQ CQ DE JA1XYZ K";
    const dsp::CwRecording station = dsp::GenerateCw(other);
    ASSERT_TRUE(
        dsp::WriteAudioFile((dir_ / "cq.wav").string(), station.samples, station.sampleRate));
    const ProgramRun none = Quorix("audio cq.wav", dir_);
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.err.starts_with("quorix: no beacon frames in cq.wav; keyed tone 80"))
        << none.err;
    EXPECT_NE(none.err.find(" Hz at 20 WPM, SNR "), std::string::npos) << none.err;
    const ProgramRun verbose = Quorix("audio --verbose pass.wav", dir_);
    EXPECT_TRUE(verbose.err.starts_with("quorix: pass.wav: 1 frames; keyed tone 80"))
        << verbose.err;

    // In the same words as the log reader's, not the audio library's.
    fs::create_directory(dir_ / "folder.wav");
    for (const auto& [name, reason] : {std::pair{"missing.wav", "No such file or directory"},
                                       {"folder.wav", "Is a directory"}}) {
        const ProgramRun run = Quorix(std::string("audio ") + name, dir_);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("quorix: cannot read '") + name + "': " + reason + "\n");
    }
}

// Little-endian 16-bit samples of a recording.
std::string S16le(const dsp::CwRecording& recording) {
    std::string bytes;
    for (const float sample : recording.samples) {
        const auto value =
            static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>((value >> 8) & 0xFF);
    }
    return bytes;
}

// Little-endian 32-bit floats of a recording, scaled.
std::string Floats(const dsp::CwRecording& recording, float scale) {
    std::string bytes(recording.samples.size() * sizeof(float), '\0');
    for (std::size_t i = 0; i < recording.samples.size(); ++i) {
        const float value = recording.samples[i] * scale;
        std::memcpy(bytes.data() + i * sizeof value, &value, sizeof value);
    }
    return bytes;
}

// Live input: raw samples in either format, a WAV stream and garbage on standard input.
TEST_F(QuorixSaveTest, ListensToRawSamplesAndWavStreams) {
    dsp::CwRecipe recipe;
    recipe.text = "QUO2 A011230455F QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    recipe.snrDb = 6;
    const dsp::CwRecording recording = dsp::GenerateCw(recipe);  // 8 kHz: quick under sanitizers
    test_files::WriteFile(dir_ / "pass.s16", S16le(recording));
    std::string floats(recording.samples.size() * sizeof(float), '\0');
    std::memcpy(floats.data(), recording.samples.data(), floats.size());
    test_files::WriteFile(dir_ / "pass.f32", floats);
    ASSERT_TRUE(dsp::WriteAudioFile((dir_ / "pass.wav").string(), recording.samples, 8000));

    for (const char* input :
         {"listen --rate 8000 - < pass.s16", "listen --format f32le --rate 8000 < pass.f32",
          "listen --format json < pass.wav"}) {
        const ProgramRun run = Quorix(input, dir_);
        EXPECT_EQ(run.status, 0) << input << run.err;
        EXPECT_NE(run.out.find("A011230455F"), std::string::npos) << input << run.out;
        EXPECT_NE(run.out.find("7C7B7F7D81807A85"), std::string::npos) << input << run.out;
    }
    const ProgramRun text = Quorix("listen --text --rate 8000 < pass.s16", dir_);
    EXPECT_NE(text.out.find("\tA011230455F\n"), std::string::npos) << text.out;

    test_files::WriteFile(dir_ / "garbage.bin", ReadFile(QUORIX_PROGRAM).substr(0, 96000));
    const ProgramRun garbage = Quorix("listen --rate 8000 < garbage.bin", dir_);
    EXPECT_EQ(garbage.status, 0) << garbage.err;
    EXPECT_EQ(std::count(garbage.out.begin(), garbage.out.end(), '\n'), 1) << garbage.out;
    EXPECT_EQ(Quorix("listen --rate 100 < pass.s16", dir_).status, 2);
}

// listen --tone follows the tone given, as audio's does: of two beacons on the air, the weaker
// one at that tone is read; --wpm takes the speed within audio's bounds.
TEST_F(QuorixSaveTest, ListenFollowsTheToneGiven) {
    dsp::CwRecipe weaker;
    weaker.text = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    weaker.toneHz = 700;
    weaker.snrDb = 8;
    dsp::CwRecipe stronger = weaker;
    stronger.text = "QUO2 B0212304510 QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    stronger.toneHz = 1450;
    stronger.snrDb = 14;
    stronger.seed = 2;
    test_files::WriteFile(dir_ / "two.s16",
                          S16le(dsp::Mixed(dsp::GenerateCw(weaker), dsp::GenerateCw(stronger))));
    const ProgramRun run = Quorix("listen --rate 8000 --tone 700 --wpm 20 - < two.s16", dir_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("A011230455F,00595A80FF0000FF,80FFD3D4"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("B0212304510"), std::string::npos) << run.out;
    for (const char* wrong : {"listen --tone 100 -", "listen --wpm 70 -", "listen --tone x -"}) {
        EXPECT_EQ(Quorix(wrong).status, 2) << wrong;
    }
}

// listen's options by the same rules: whole numbers in range, a port, IPv4; the sample format
// an option of its own, the older --format for it still taken with a word.
TEST_F(QuorixSaveTest, ListenOptionsAreChecked) {
    for (const char* usage :
         {"listen --udp 0", "listen --udp abc", "listen --udp 127.0.0.1:", "listen --udp ::1",
          "listen --udp [::1]:7355", "listen --channels 1.5", "listen --channels 17",
          "listen --rate 8000.7", "listen --rate 7999", "listen --sample-format u8", "listen -x",
          "listen --format s8"}) {
        const ProgramRun run = Quorix(usage, dir_);
        EXPECT_EQ(run.status, 2) << usage;
        EXPECT_TRUE(run.err.ends_with("; see quorix --help\n")) << usage << run.err;
    }
    EXPECT_NE(Quorix("listen --udp ::1").err.find("IPv6 is not supported"), std::string::npos);

    dsp::CwRecipe recipe;
    recipe.text = "QUO4 80FFD3D4";
    const dsp::CwRecording recording = dsp::GenerateCw(recipe);
    test_files::WriteFile(dir_ / "pass.f32", Floats(recording, 1));
    const ProgramRun sampleFormat =
        Quorix("listen --sample-format f32le --format json --rate 8000 < pass.f32", dir_);
    EXPECT_EQ(sampleFormat.status, 0) << sampleFormat.err;
    EXPECT_EQ(sampleFormat.err, "");
    const ProgramRun older = Quorix("listen --format f32le --rate 8000 < pass.f32", dir_);
    EXPECT_EQ(older.err, "quorix: --format f32le is now --sample-format f32le\n");
}

std::string Little32(std::uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
    return bytes;
}

// A WAV stream's header up to its samples: 16-bit mono at `rate`, with a chunk of
// `listBytes` (as claimed) before the samples.
std::string WavStreamHeader(std::uint32_t rate, std::optional<std::uint32_t> listBytes) {
    std::string header = "RIFF" + Little32(0xFFFFFFFF) + "WAVE";
    header += "fmt " + Little32(16) + std::string("\x01\x00\x01\x00", 4) + Little32(rate) +
              Little32(rate * 2) + std::string("\x02\x00\x10\x00", 4);
    if (listBytes) {
        header += "LIST" + Little32(*listBytes);
    }
    return header;
}

// A WAV stream's header is read as it arrives, whatever its chunks claim: a rate out of bounds
// refused, a long chunk before the samples passed over in little memory, a cut header said.
TEST_F(QuorixSaveTest, WavStreamHeadersWithinBounds) {
    test_files::WriteFile(dir_ / "fast.wav", WavStreamHeader(2147483647, std::nullopt) + "data" +
                                                 Little32(0) + std::string(64000, '\0'));
    const ProgramRun fast = Quorix("listen - < fast.wav", dir_);
    EXPECT_EQ(fast.status, 1);
    EXPECT_EQ(fast.err,
              "quorix: standard input: the WAV stream's rate, 2147483647 Hz, is not from 8000 "
              "to 192000\n");

    // 300 MB of a chunk that claims 4 GB, then the stream ends.
    test_files::WriteFile(dir_ / "list.wav", WavStreamHeader(48000, 0xFFFFFFF0u));
    const ProgramRun list = Quorix(
        "listen -", dir_,
        "LC_ALL=C sh -c '(cat list.wav; head -c 300000000 /dev/zero) | /usr/bin/time -f %M -o "
        "kilobytes \"$0\" \"$@\"'");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, "quorix: standard input: the WAV stream ended before its samples began\n");
    std::istringstream measures(ReadFile(dir_ / "kilobytes"));  // time's last line: the peak
    std::string peakKilobytes;
    for (std::string line; std::getline(measures, line);) {
        peakKilobytes = line.empty() ? peakKilobytes : line;
    }
    EXPECT_LT(std::stol(peakKilobytes), 150000) << peakKilobytes;

    const std::string header = WavStreamHeader(48000, std::nullopt);
    test_files::WriteFile(dir_ / "cut.wav", header.substr(0, 30));
    const ProgramRun cut = Quorix("listen - < cut.wav", dir_);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, list.err);

    // A short chunk before the samples is passed over, and the samples read.
    dsp::CwRecipe recipe;
    recipe.text = "QUO2 A011230455F QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    recipe.snrDb = 6;
    const dsp::CwRecording recording = dsp::GenerateCw(recipe);
    const std::string samples = S16le(recording);
    test_files::WriteFile(dir_ / "tagged.wav", WavStreamHeader(8000, 5) + "INFO!" + '\0' + "data" +
                                                   Little32(0xFFFFFFFF) + samples);
    const ProgramRun tagged = Quorix("listen - < tagged.wav", dir_);
    EXPECT_EQ(tagged.status, 0) << tagged.err;
    EXPECT_NE(tagged.out.find(",A011230455F,7C7B7F7D81807A85,80FFD3D4,"), std::string::npos)
        << tagged.out;
}

// Floats far past the full scale of 1 are decoded as they are, and said.
TEST_F(QuorixSaveTest, FloatsFarPastFullScaleAreSaid) {
    dsp::CwRecipe recipe;
    recipe.text = "QUO2 A011230455F QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    recipe.snrDb = 6;
    test_files::WriteFile(dir_ / "loud.f32", Floats(dsp::GenerateCw(recipe), 1000));
    const ProgramRun loud = Quorix("listen --sample-format f32le --rate 8000 < loud.f32", dir_);
    EXPECT_EQ(loud.status, 0);
    EXPECT_TRUE(loud.err.starts_with("quorix: float samples go far past the full scale of 1"))
        << loud.err;
    EXPECT_NE(loud.out.find(",A011230455F,7C7B7F7D81807A85,80FFD3D4,"), std::string::npos);
}

// --text prints the very words the rows are made of: a beacon after a long wait, at a slow
// and at a fast speed, read whole, a long line at the slow speed too.
TEST_F(QuorixSaveTest, ListenTextReadsTheRowsWords) {
    for (const double wpm : {12.0, 40.0}) {
        dsp::CwRecipe recipe;
        recipe.text = "QUO2 A011230455F QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
        recipe.wpm = wpm;
        recipe.leadSeconds = 25;
        test_files::WriteFile(dir_ / "pass.s16", S16le(dsp::GenerateCw(recipe)));
        const ProgramRun text = Quorix("listen --text --rate 8000 < pass.s16", dir_);
        std::vector<std::string> words;
        std::istringstream lines(text.out);
        for (std::string line; std::getline(lines, line);) {
            words.push_back(line.substr(line.find('\t') + 1));
        }
        EXPECT_EQ(words, (std::vector<std::string>{"QUO2", "A011230455F", "QUO3",
                                                   "7C7B7F7D81807A85", "QUO4", "80FFD3D4"}))
            << wpm << " WPM: " << text.out;
    }
}

// A recording sent as UDP datagrams, as SDR receivers stream: frames while it plays, a
// datagram of the wrong size said and skipped, a second sender's silence named and kept out,
// Ctrl-C ending with everything written; a port in use refused.
TEST_F(QuorixSaveTest, ListensToUdpDatagrams) {
    dsp::CwRecipe recipe;
    recipe.text = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    recipe.snrDb = 12;
    recipe.leadSeconds = 4;  // the stream goes on after the frame, as a pass does
    recipe.sampleRate = 48000;
    const std::string audio = S16le(dsp::GenerateCw(recipe));

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(sender, reinterpret_cast<sockaddr*>(&local), &length);
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    const ProgramRun refused = Quorix("listen --udp " + taken, dir_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot listen on UDP " + taken + ": Address already in use"),
              std::string::npos)
        << refused.err;

    // A port free a moment ago: the kernel's choice for a socket bound to none.
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in free{};
    free.sin_family = AF_INET;
    free.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&free), sizeof free);
    length = sizeof free;
    getsockname(probe, reinterpret_cast<sockaddr*>(&free), &length);
    const int port = ntohs(free.sin_port);
    close(probe);
    const std::string script =
        "cd '" + dir_.string() +
        "'\n'" QUORIX_PROGRAM "' listen --udp 127.0.0.1:" + std::to_string(port) +
        " > rows.csv 2> errors.txt & echo $! > pid; wait $!; echo $? > status";
    test_files::WriteFile(dir_ / "listen.sh", script + "\n");
    std::FILE* listening = popen(("sh '" + (dir_ / "listen.sh").string() + "'").c_str(), "r");
    usleep(500000);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr std::size_t kDatagram = 1920;  // 20 ms at 48 kHz
    const int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in silentAddress = local;
    silentAddress.sin_port = 0;
    bind(silent, reinterpret_cast<sockaddr*>(&silentAddress), sizeof silentAddress);
    length = sizeof silentAddress;
    getsockname(silent, reinterpret_cast<sockaddr*>(&silentAddress), &length);
    const std::string silence(kDatagram, '\0');
    sendto(sender, audio.data(), 3, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    for (std::size_t at = 0; at < audio.size(); at += kDatagram) {
        sendto(sender, audio.data() + at, std::min(kDatagram, audio.size() - at), 0,
               reinterpret_cast<sockaddr*>(&target), sizeof target);
        sendto(silent, silence.data(), silence.size(), 0, reinterpret_cast<sockaddr*>(&target),
               sizeof target);
        usleep(10000);  // twice as fast as it plays, which a sanitized build keeps up with
    }
    close(sender);
    close(silent);
    // The row comes once the listener has caught up, however slow the build.
    for (int wait = 0;
         wait < 600 && ReadFile(dir_ / "rows.csv").find("80FFD3D4") == std::string::npos; ++wait) {
        usleep(200000);
    }
    const std::string pid = ReadFile(dir_ / "pid");
    ASSERT_EQ(std::system(("kill -INT " + pid).c_str()), 0);
    pclose(listening);
    EXPECT_EQ(ReadFile(dir_ / "status"), "130\n");
    const std::string rows = ReadFile(dir_ / "rows.csv");
    EXPECT_NE(rows.find(",A011230455F,00595A80FF0000FF,80FFD3D4,\"Oct, 01\",12:30:45,"),
              std::string::npos)
        << rows;
    const std::string errors = ReadFile(dir_ / "errors.txt");
    EXPECT_NE(errors.find("a datagram of 3 bytes is no 16-bit samples"), std::string::npos);
    EXPECT_NE(errors.find("quorix: datagrams from 127.0.0.1:" +
                          std::to_string(ntohs(silentAddress.sin_port)) +
                          " are skipped: following " + taken + ", the first sender\n"),
              std::string::npos)
        << errors;
}

// The station settings of the command line: each bad one said, a secret never shown, and
// forwarding refused until the settings allow it.
TEST_F(QuorixSaveTest, StationSettingsCheckedAndNoSecretShown) {
    const std::string environment = "LC_ALL=C XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                                    " XDG_DATA_HOME=" + (dir_ / "data").string();
    test_files::WriteFile(dir_ / "pass.log", "QUO2 A011230455F\n");
    const struct {
        std::string arguments;
        std::string said;
    } refused[] = {
        {"settings --callsign 'DL1 ABC'", "--callsign: the call sign 'DL1 ABC' holds a space"},
        {"settings --locator JJ", "--locator: 'JJ' is not a Maidenhead locator"},
        {"settings --locator JO62qm --position 1,2", "give one"},
        {"settings --position 12,200", "--position: the position '12,200' is off the globe"},
        {"settings --position 12", "--position: '12' is not LAT,LON in degrees"},
        {"settings --server ftp://example.org/", "is not an http:// or https:// URL"},
        {"settings --norad 0", "--norad"},
        {"log --forward pass.log", "cannot forward: no call sign is set; no NORAD number"},
        {"audio --forward --callsign DL1ABC --norad 99999 x.wav", "no server is set"},
        {"forward --dry-run extra", "forward takes no operands"},
    };
    for (const auto& [arguments, said] : refused) {
        const ProgramRun run = Quorix(arguments, dir_, environment);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find(said), std::string::npos) << arguments << ": " << run.err;
    }
    const ProgramRun saved = Quorix(
        "settings --callsign DL1ABC --locator JO62qm --norad 99999 "
        "--server 'https://me:secret@example.org/t?key=secret2' --save",
        dir_, environment);
    EXPECT_EQ(saved.status, 0) << saved.err;
    const ProgramRun shown = Quorix("settings", dir_, environment);
    EXPECT_EQ(shown.out.find("secret"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("call sign: DL1ABC\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("position: JO62qm (latitude, longitude 52.521, 13.375)\n"),
              std::string::npos);
    EXPECT_NE(shown.out.find("forwarding: ready\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("server: https://me@example.org/t?key=...\n"), std::string::npos)
        << shown.out;
}

// A pass heard live goes to the team's server, the frame heard while the server was down
// too; a recording's frame refused for a while waits in the archive for quorix forward.
TEST_F(QuorixSaveTest, APassHeardLiveIsForwardedAfterTheServerWasDown) {
    const std::string environment = "LC_ALL=C XDG_CONFIG_HOME=" + (dir_ / "config").string() +
                                    " XDG_DATA_HOME=" + (dir_ / "data").string();
    const std::string station = " --callsign DL1ABC --position=-6.12,-59.34 --norad 99999";
    dsp::CwRecipe recipe;
    recipe.snrDb = 12;
    recipe.leadSeconds = 5;  // the first frame is decided before the second comes
    recipe.text = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    test_files::WriteFile(dir_ / "first.s16", S16le(dsp::GenerateCw(recipe)));
    recipe.text = "QUO2 B0212304510 QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    test_files::WriteFile(dir_ / "second.s16", S16le(dsp::GenerateCw(recipe)));

    int port = 0;
    {
        test_files::SidsServer probe(dir_ / "server");
        port = probe.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/";
    const std::string script =
        "cd '" + dir_.string() + "'\n{ cat first.s16; while [ ! -e go ]; do sleep 0.1; done; " +
        "cat second.s16; } | env " + environment + " '" QUORIX_PROGRAM "' listen --rate 8000 " +
        "--forward --server " + url + station + " --db live.sqlite - > rows.csv 2> errors.txt; " +
        "echo $? > status";
    test_files::WriteFile(dir_ / "listen.sh", script + "\n");
    std::FILE* listening = popen(("sh '" + (dir_ / "listen.sh").string() + "'").c_str(), "r");
    for (int wait = 0;
         wait < 600 && ReadFile(dir_ / "rows.csv").find("A011230455F") == std::string::npos;
         ++wait) {
        usleep(100000);
    }
    usleep(300000);  // the first frame's post is refused: no server listens
    {
        test_files::SidsServer server(dir_ / "server", port);
        ASSERT_TRUE(server.running());
        test_files::WriteFile(dir_ / "go", "");
        pclose(listening);
        EXPECT_EQ(ReadFile(dir_ / "status"), "0\n") << ReadFile(dir_ / "errors.txt");
        EXPECT_NE(ReadFile(dir_ / "rows.csv").find("B0212304510"), std::string::npos);
        const std::string received = server.received();
        EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 2) << received;
        EXPECT_EQ(received.find("\"status\": 500"), std::string::npos);
        // The frames as text, hex-encoded: "QUO2 A01..." and "QUO2 B02..."
        EXPECT_NE(received.find("\"frame\": \"51554F322041303131"), std::string::npos);
        EXPECT_NE(received.find("\"frame\": \"51554F322042303231"), std::string::npos);
        EXPECT_NE(received.find("\"longitude\": \"59.340W\", \"latitude\": \"6.120S\""),
                  std::string::npos)
            << received;

        server.SetMode("500");
        ASSERT_TRUE(dsp::WriteAudioFile((dir_ / "pass.wav").string(),
                                        dsp::GenerateCw(recipe).samples, recipe.sampleRate));
        const ProgramRun audio =
            Quorix("audio --forward --server " + url + station + " --db later.sqlite pass.wav",
                   dir_, environment);
        EXPECT_EQ(audio.status, 0) << audio.err;
        EXPECT_NE(audio.err.find("forwarding: 1 frames wait; last answer: HTTP 500 "),
                  std::string::npos)
            << audio.err;
        const ProgramRun dry = Quorix("forward --dry-run --db later.sqlite", dir_, environment);
        EXPECT_NE(dry.out.find("POST " + url + "\n  noradID=99999\n  source=DL1ABC\n"),
                  std::string::npos)
            << dry.out;
        EXPECT_NE(dry.out.find("1 frames wait; none sent (--dry-run)"), std::string::npos);
        server.SetMode("ok");
        const ProgramRun sent = Quorix("forward --db later.sqlite", dir_, environment);
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_NE(sent.out.find("1 sent; 0 frames wait; last answer: HTTP 201 Created"),
                  std::string::npos)
            << sent.out;
        EXPECT_NE(Quorix("forward --db later.sqlite", dir_, environment).out.find("0 sent"),
                  std::string::npos);
        // The recording's frame refused twice (as it came, and once more at the end), then
        // taken once.
        const std::string all = server.received();
        std::size_t taken = 0;
        for (std::size_t at = all.find("\"status\": 201"); at != std::string::npos;
             at = all.find("\"status\": 201", at + 1)) {
            ++taken;
        }
        EXPECT_EQ(taken, 3u) << all;
    }
}

}  // namespace
}  // namespace quorix
#endif

namespace quorix {
namespace {

// The number of frames kept in an archive, as export counts them.
long ArchivedFrames(const fs::path& directory, const std::string& database) {
    const ProgramRun exported = Quorix("export --db " + database, directory);
    EXPECT_EQ(exported.status, 0) << exported.err;
    return static_cast<long>(std::count(exported.out.begin(), exported.out.end(), '\n')) - 1;
}

// A reader that leaves early (`| head -1`) costs the archive nothing: every frame read is kept,
// then the program ends as the closed pipe ends it.
TEST_F(QuorixSaveTest, OutputClosedEarlyKeepsEveryFrameRead) {
    std::string log;
    constexpr int kLogFrames = 20000;  // rows of some megabytes, far more than a pipe holds
    for (int frame = 0; frame < kLogFrames; ++frame) {
        char line[96];
        std::snprintf(line, sizeof line, "QUO2 A%08X5F QUO3 00595A80FF0000FF QUO4 80FFD3D4\n",
                      frame);
        log += line;
    }
    test_files::WriteFile(dir_ / "big.log", log);
    struct Case {
        std::string command;
        long frames;
    };
    std::vector<Case> cases{{"log --db log.sqlite big.log", kLogFrames}};
#ifdef QUORIX_HAS_AUDIO
    dsp::CwRecipe recipe;
    recipe.text =
        "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4 QUO2 A011230555F QUO3 "
        "00595A80FF0000FF QUO4 80FFD3D4 QUO2 A011230655F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    test_files::WriteFile(dir_ / "pass.s16", S16le(dsp::GenerateCw(recipe)));
    cases.push_back({"listen --rate 8000 --db listen.sqlite - < pass.s16", 3});
#endif
    for (const Case& run : cases) {
        const std::string script =
            "cd '" + dir_.string() + "'\n'" QUORIX_PROGRAM "' " + run.command +
            " 2>errors.txt | head -1 >/dev/null; echo ${PIPESTATUS[0]} >status";
        test_files::WriteFile(dir_ / "closed.sh", script + "\n");
        ASSERT_EQ(std::system(("bash '" + (dir_ / "closed.sh").string() + "'").c_str()), 0);
        EXPECT_EQ(ReadFile(dir_ / "status"), "141\n") << run.command;
        EXPECT_EQ(ReadFile(dir_ / "errors.txt"), "") << run.command;
        const std::string database = run.command.substr(run.command.find("--db ") + 5);
        EXPECT_EQ(ArchivedFrames(dir_, database.substr(0, database.find(' '))), run.frames)
            << run.command;
    }
}

// A small file system of its own, mounted for the test (root only), unmounted at the end.
class SmallDisk {
  public:
    explicit SmallDisk(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        mounted_ =
            geteuid() == 0 &&
            std::system(("mount -t tmpfs -o size=4m tmpfs '" + folder_.string() + "' 2>/dev/null")
                            .c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            [[maybe_unused]] const int status =
                std::system(("umount '" + folder_.string() + "'").c_str());
        }
    }
    bool mounted() const { return mounted_; }
    // Fills it up to `left` bytes.
    void Fill(std::uintmax_t left) {
        const std::uintmax_t available = fs::space(folder_).available;
        std::ofstream(folder_ / "filler", std::ios::binary)
            << std::string(available > left ? available - left : 0, '\0');
    }

  private:
    fs::path folder_;
    bool mounted_ = false;
};

// A full disk under both the archive and the user's own: said once, what was kept stays, the
// frames after are not tried again and again, and Ctrl-C ends the program at once.
TEST_F(QuorixSaveTest, FullDiskSaidOnceAndCtrlCEndsAtOnce) {
    SmallDisk disk(dir_ / "disk");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a small file system takes root";
    }
    const std::string environment = "LC_ALL=C XDG_DATA_HOME=" + (dir_ / "disk" / "own").string();
    for (const char* database : {"disk/archive.sqlite", "disk/own/quorix/archive.sqlite"}) {
        ASSERT_EQ(Quorix(std::string("log --db ") + database + " " QUORIX_FIXTURES "/pass-1.log",
                         dir_, environment)
                      .status,
                  0);
    }
    disk.Fill(256 << 10);  // room to open the archives, none for a batch
    std::string log;
    for (int frame = 0; frame < 150000; ++frame) {
        char line[96];
        std::snprintf(line, sizeof line, "QUO2 A%08X5F QUO3 00595A80FF0000FF QUO4 80FFD3D4\n",
                      frame);
        log += line;
    }
    test_files::WriteFile(dir_ / "big.log", log);
    // The log comes down a pipe that stays open; once the failure is said, Ctrl-C.
    const std::string script =
        "cd '" + dir_.string() + "'\nmkfifo pipe; tail -c +1 -f big.log > pipe & feeder=$!\n" +
        environment +
        " '" QUORIX_PROGRAM
        "' log --db disk/archive.sqlite < pipe > /dev/null 2> errors.txt & pid=$!\n"
        "for i in $(seq 1200); do grep -q 'no more frames' errors.txt && break; sleep 0.1; done\n"
        "kill -INT $pid\n(for i in $(seq 600); do kill -0 $pid || exit 0; sleep 0.1; done;"
        " kill -KILL $pid) >/dev/null 2>&1 & guard=$!\n"
        "wait $pid; echo $? > status; kill $feeder; wait $guard\n";
    test_files::WriteFile(dir_ / "full.sh", script);
    ASSERT_EQ(std::system(("sh '" + (dir_ / "full.sh").string() + "' 2>/dev/null").c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / "status"), "130\n");
    const std::string errors = ReadFile(dir_ / "errors.txt");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    EXPECT_NE(errors.find("cannot write 100000 frames to the archive disk/archive.sqlite: "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("frames could not be archived\n"), std::string::npos) << errors;
    EXPECT_EQ(ArchivedFrames(dir_, "disk/archive.sqlite"), 3);
}

// A server's password given in the URL is out of the process list as soon as it is read.
TEST_F(QuorixSaveTest, PasswordHiddenFromTheProcessList) {
    if (!test_files::PostgresServer::ServerPrograms()) {
        GTEST_SKIP() << "PostgreSQL is not installed";
    }
    test_files::PostgresServer server;
    ASSERT_TRUE(server.running()) << server.log();
    // The program reads a pipe that stays open; once a row is out, its arguments are read.
    const std::string script =
        "cd '" + dir_.string() + "'\nmkfifo pipe\n'" QUORIX_PROGRAM "' log --db='" + server.Url() +
        "' < pipe > rows.csv 2> errors.txt & pid=$!\n"
        "exec 3> pipe; printf 'QUO2 A011230455F\\nQUO3 00595A80FF0000FF\\nQUO4 80FFD3D4\\n' >&3\n"
        "for i in $(seq 600); do grep -q A011230455F rows.csv && break; sleep 0.1; done\n"
        "tr '\\0' ' ' < /proc/$pid/cmdline > arguments; exec 3>&-; wait $pid\n";
    test_files::WriteFile(dir_ / "ps.sh", script);
    ASSERT_EQ(std::system(("sh '" + (dir_ / "ps.sh").string() + "'").c_str()), 0)
        << ReadFile(dir_ / "errors.txt");
    const std::string arguments = ReadFile(dir_ / "arguments");
    EXPECT_NE(arguments.find(" log --db=postgresql://quorix:"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find(test_files::PostgresServer::kPassword), std::string::npos)
        << arguments;
}

}  // namespace
}  // namespace quorix
