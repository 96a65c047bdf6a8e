/*
 * Checks the text report that a decoded beacon frame is saved as. ReportLines builds the lines
 * from a TelemetryView, ToAnsiCodePage turns them into single-byte text, and WriteReport saves
 * them under a name made from the QUO2 line's text, writing its outcome to Label9. The file tests
 * run in a scratch directory two levels deep, so every file written, or refused, can be listed
 * afterwards, even one whose name climbs out. The refused names, the folder in the way, the
 * read-only file and the size limit all check that a failed save leaves what was there untouched.
 * A replaced report keeps its earlier permissions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/resource.h>
#include <csignal>
#endif

#include "beacon_decoder.h"
#include "code_page.h"
#include "report_text.h"
#include "report_writer.h"
#include "test_files.h"

namespace quorix {
namespace {

namespace fs = std::filesystem;

using test_files::ReadFile;
using test_files::WriteFile;

// The three lines of the worked example, decoded once so every field of the view is filled. Its
// QUO2 line A011230455F gives the report name A011230.txt, and the fixture file of that name holds
// the exact bytes expected.
TelemetryView WorkedExample() {
    TelemetryView view;
    view.Text1 = {"A011230455F", "00595A80FF0000FF", "80FFD3D4"};
    DecodeBeaconLines(view);
    return view;
}

// Each test runs in a fresh current directory two levels below a scratch root, so a name
// that climbs out would land in the root where the test can see it.
class ReportFileTest : public testing::Test {
  protected:
    // The current directory belongs to the whole process, so the previous one is kept and put back
    // in TearDown. Working in station/reports means a name such as ../../a lands in root_, where
    // FilesIn(root_.path()) shows it.
    void SetUp() override {
        work_ = root_.path() / "station" / "reports";
        fs::create_directories(work_);
        previous_ = fs::current_path();
        fs::current_path(work_);
    }
    // gtest calls TearDown before the fixture is destroyed, so the process leaves the scratch tree
    // before root_ removes it.
    void TearDown() override { fs::current_path(previous_); }
    // Lists every file and folder below directory, recursively, as paths relative to it with
    // forward slashes. They are sorted so that comparisons depend neither on iteration order nor
    // on the platform's separator.
    std::vector<std::string> FilesIn(const fs::path& directory) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(directory)) {
            names.push_back(fs::relative(entry.path(), directory).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Made with a random suffix when the fixture is built, and removed with all it holds when the
    // fixture is destroyed.
    test_files::ScratchFolder root_{"quorix-report-test"};
    fs::path work_;
    fs::path previous_;
};

// An earlier file of the same name is replaced, not kept beside the new one. Afterwards the folder
// holds only the new report, equal byte for byte to the fixture.
TEST_F(ReportFileTest, WorkedExampleMatchesTheFixtureByteForByte) {
    TelemetryView view = WorkedExample();
    WriteFile("A011230.txt", "an earlier report of the same frame");
    EXPECT_TRUE(WriteReport(view));
    EXPECT_EQ(view.Label9, "File saved to: A011230.txt");
    EXPECT_EQ(ReadFile("A011230.txt"), ReadFile(QUORIX_FIXTURES "/A011230.txt"));
    EXPECT_EQ(FilesIn(work_), std::vector<std::string>{"A011230.txt"});
}

// A view never given any lines still saves. The name is just the extension, the date, time and
// line texts are empty, every channel prints as 0 and RSSI prints empty. The lines end in CRLF,
// and the degree sign is the single byte B0.
TEST_F(ReportFileTest, NeverDecodedViewSavesZerosAndEmptyTexts) {
    TelemetryView view;
    EXPECT_TRUE(WriteReport(view));
    EXPECT_EQ(view.Label9, "File saved to: .txt");
    const std::string bytes = ReadFile(".txt");
    EXPECT_NE(bytes.find("\r\nDate:   Time:  JST\r\n\r\nQUO2  \r\nQUO3  \r\nQUO4  \r\n\r\n"),
              std::string::npos);
    EXPECT_NE(bytes.find("\r\nTemp +X face    :   0 \xB0"
                         "C\r\n"),
              std::string::npos);
    EXPECT_NE(bytes.find("\r\n5.5 Volts       :   0 V\r\n\r\nRSSI            :    V\r\n\r\n"),
              std::string::npos);
    EXPECT_TRUE(bytes.ends_with(" V\r\n\r\n"));
}

// QUO3 is emptied and the view decoded again. The report still has 23 lines, with one blank line
// between the temperatures and the voltages. The QUO3 line prints empty, yet the channel values
// decoded before it was emptied are still printed.
TEST(ReportTextTest, OneBlankLineAmongTheChannelsAndEmptiedLinesKeepValues) {
    TelemetryView view = WorkedExample();
    view.Text1[1].clear();
    DecodeBeaconLines(view);
    const std::vector<std::string> lines = ReportLines(view);
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[4], "QUO3  ");
    EXPECT_EQ(lines[7], "Temp +X face    :   214.940 °C");
    EXPECT_EQ(lines[14], "Temp Battery    :   -397.606 °C");
    EXPECT_EQ(lines[15], "");
    EXPECT_EQ(lines[16], "Prim. Battery   :   5.000 V");
    // Each value line puts the colon and its three spaces at column 16, so values line up after
    // captions padded to one width. The failure message numbers the line from 1.
    for (std::size_t line : {7u, 8u, 14u, 16u, 19u, 21u}) {
        EXPECT_EQ(lines[line].find(":   "), 16u) << "line " << line + 1;
    }
}

// A character with a byte in the single-byte code page maps to that byte (°, é, € and Ÿ here). Any
// other character becomes one question mark, and so does a lone byte that is not valid UTF-8.
TEST(CodePageTest, DegreeSignEuroAndUnmappableCharacters) {
    EXPECT_EQ(ToAnsiCodePage("°C"),
              "\xB0"
              "C");
    EXPECT_EQ(ToAnsiCodePage("é€Ÿ"), "\xE9\x80\x9F");
    EXPECT_EQ(ToAnsiCodePage("Ω日"), "??");
    EXPECT_EQ(ToAnsiCodePage("A\xFF"
                             "B"),
              "A?B");
}

// The file name keeps the typed UTF-8 text as it is. Inside the file, é and € become their
// code-page bytes and Ω becomes a question mark.
TEST_F(ReportFileTest, TypedCharactersOutsideTheCodePageBecomeQuestionMarks) {
    TelemetryView view;
    view.Text1[0] = "é€Ω";
    DecodeBeaconLines(view);
    EXPECT_TRUE(WriteReport(view));
    EXPECT_EQ(view.Label9, "File saved to: é€Ω.txt");
    const std::string bytes = ReadFile(fs::path(u8"é€Ω.txt"));
    EXPECT_NE(bytes.find("\r\nQUO2  \xE9\x80?\r\n"), std::string::npos);
}

// The scratch-directory fixture again, run once for each refused name below.
class RefusedNameTest : public ReportFileTest, public testing::WithParamInterface<std::string> {};

// Label9 names the refused file and then gives the reason in parentheses. Only the fixture's two
// folders exist afterwards, so nothing was written in the working folder or above it.
TEST_P(RefusedNameTest, NothingIsWrittenAnywhere) {
    TelemetryView view;
    view.Text1[0] = GetParam();
    const std::string name = ReportFileName(view);
    EXPECT_FALSE(WriteReport(view));
    EXPECT_TRUE(view.Label9.starts_with("File not saved: " + name + " (")) << view.Label9;
    EXPECT_EQ(FilesIn(root_.path()), (std::vector<std::string>{"station", "station/reports"}));
}

// Names that climb out with either kind of slash, are absolute or drive-relative, or are reserved
// device names in any letter case, with or without an extension, a trailing space or a superscript
// digit. Also names holding a wildcard, a quote, an angle bracket, a pipe or a control character.
INSTANTIATE_TEST_SUITE_P(Names, RefusedNameTest,
                         testing::Values("../../a", "/etc/pa", "..\\..\\a", "C:AAAAA", "NUL",
                                         "con.x", "lpt9", "Com1 .x", "COM¹", "A*", "A?B", "\"x\"",
                                         "<a>", "a|b", "a\tb"));

// Near misses of the refused forms stay allowed: names that only begin with a device name, COM10,
// leading dots and non-ASCII letters. The reason strings are the words that WriteReport puts in
// parentheses after the name.
TEST(RefusedNameReasonTest, OrdinaryNamesStayAllowed) {
    for (const char* name :
         {".txt", "A011230.txt", "CONSOLE.txt", "NULL.txt", "COM10.txt", "...txt", "é€Ω.txt"}) {
        EXPECT_EQ(RefusedNameReason(name), std::nullopt) << name;
    }
    EXPECT_EQ(RefusedNameReason("NUL.txt"), "NUL is a reserved device name");
    EXPECT_EQ(RefusedNameReason("../a.txt"), "a file name cannot contain /");
}

// A folder where the report would go is reported, and it is left in place with its contents.
TEST_F(ReportFileTest, ExistingFolderOfTheSameNameIsLeftAsItIs) {
    fs::create_directory("A011230.txt");
    WriteFile("A011230.txt/inside", "kept");
    TelemetryView view = WorkedExample();
    EXPECT_FALSE(WriteReport(view));
    EXPECT_EQ(view.Label9, "File not saved: A011230.txt (a folder of that name exists)");
    EXPECT_EQ(ReadFile("A011230.txt/inside"), "kept");
    EXPECT_EQ(FilesIn(work_), (std::vector<std::string>{"A011230.txt", "A011230.txt/inside"}));
}

// The folder argument is joined in front of the report name. A folder that does not exist is
// refused, and nothing is created in the working folder.
TEST_F(ReportFileTest, MissingFolderIsReported) {
    TelemetryView view = WorkedExample();
    EXPECT_FALSE(WriteReport(view, "no-such-folder"));
    EXPECT_EQ(view.Label9,
              "File not saved: " + (fs::path("no-such-folder") / "A011230.txt").string() +
                  " (folder not found)");
    EXPECT_EQ(FilesIn(work_), std::vector<std::string>{});
}

TEST_F(ReportFileTest, SavesIntoANamedFolder) {
    fs::create_directory("out");
    TelemetryView view = WorkedExample();
    EXPECT_TRUE(WriteReport(view, "out"));
    EXPECT_EQ(view.Label9, "File saved to: " + (fs::path("out") / "A011230.txt").string());
    EXPECT_EQ(ReadFile("out/A011230.txt"), ReadFile(QUORIX_FIXTURES "/A011230.txt"));
}

// A read-only earlier report is refused and keeps its contents. Its permissions are set back to
// owner_all once the checks are done.
TEST_F(ReportFileTest, ReadOnlyEarlierReportIsRefusedAndKept) {
    WriteFile("A011230.txt", "EARLIER");
    fs::permissions("A011230.txt", fs::perms::owner_read);
    TelemetryView view = WorkedExample();
    EXPECT_FALSE(WriteReport(view));
    EXPECT_EQ(view.Label9, "File not saved: A011230.txt (the file is read-only)");
    EXPECT_EQ(ReadFile("A011230.txt"), "EARLIER");
    EXPECT_EQ(FilesIn(work_), std::vector<std::string>{"A011230.txt"});
    fs::permissions("A011230.txt", fs::perms::owner_all);
}

// Where the code page has no byte for a separator (the Arabic decimal separator, say), the
// file's numbers use a point and no grouping; the screen keeps the locale's.
TEST_F(ReportFileTest, SeparatorsTheCodePageCannotHoldGiveWayToAPoint) {
    const NumberSeparators arabic{"\u066B", "\u066C"};
    TelemetryView view;
    view.Text1 = {"A011230455F", "00595A80FF0000FF", "80FFD3D4"};
    DecodeBeaconLines(view, arabic);
    ASSERT_TRUE(WriteReport(view, {}, arabic));
    EXPECT_EQ(view.Text3[kRssiText], "1\u066B855");
    const std::string report = ReadFile("A011230.txt");
    EXPECT_NE(report.find("RSSI            :   1.855 V\r\n"), std::string::npos);
    EXPECT_NE(report.find("Temp -X face    :   1.149 \xB0"
                          "C\r\n"),
              std::string::npos);
    EXPECT_EQ(report.find('?'), std::string::npos);

    // A separator that the code page can hold, as the German decimal comma, is kept in the file as
    // well as on the screen.
    const NumberSeparators german{",", "."};
    DecodeBeaconLines(view, german);
    ASSERT_TRUE(WriteReport(view, {}, german));
    EXPECT_NE(ReadFile("A011230.txt").find("RSSI            :   1,855 V"), std::string::npos);
}

#ifndef _WIN32
// POSIX permissions only. Each mode is set on an earlier report before the report is saved over
// it, and the new file must carry the same mode, whether only the owner may read it or everyone
// may.
TEST_F(ReportFileTest, ReplacedReportKeepsTheEarlierPermissions) {
    for (const fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read}) {
        WriteFile("A011230.txt", "EARLIER");
        fs::permissions("A011230.txt", mode);
        TelemetryView view = WorkedExample();
        ASSERT_TRUE(WriteReport(view)) << view.Label9;
        EXPECT_EQ(fs::status("A011230.txt").permissions(), mode);
        EXPECT_EQ(ReadFile("A011230.txt"), ReadFile(QUORIX_FIXTURES "/A011230.txt"));
    }
}

// A file-size limit makes the write fail part-way even for root.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored first, so that writing past the limit makes the write fail with an error
    // instead of ending the process. Only the soft limit is lowered, and a process may raise it
    // again, so the destructor can put the previous limits back.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The limit is put back first and the earlier signal handler after it: the reverse of the
    // order in which they were changed.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// The first save succeeds. A QUO3 of all F changes the report, and under a 100-byte limit writing
// it fails part-way. The earlier report survives whole, and no partial or temporary file is left
// beside it.
TEST_F(ReportFileTest, WriteFailingPartWayKeepsTheEarlierReport) {
    TelemetryView view = WorkedExample();
    ASSERT_TRUE(WriteReport(view));
    const std::string earlier = ReadFile("A011230.txt");
    view.Text1[1] = "FFFFFFFFFFFFFFFF";
    DecodeBeaconLines(view);
    {
        // The block bounds the limit's lifetime, so the ReadFile and FilesIn checks that follow
        // run without it.
        FileSizeLimit limit(100);
        EXPECT_FALSE(WriteReport(view));
    }
    EXPECT_EQ(view.Label9, "File not saved: A011230.txt (file too large)");
    EXPECT_EQ(ReadFile("A011230.txt"), earlier);
    EXPECT_EQ(FilesIn(work_), std::vector<std::string>{"A011230.txt"});
}
#endif

}  // namespace
}  // namespace quorix
