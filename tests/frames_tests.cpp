#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "beacon_time.h"
#include "frame_assembler.h"
#include "heard_lines.h"

namespace quorix {
namespace {

// Words as a decoder hears them: "text@start" separated by blanks, each word lasting two
// seconds; a word without a time follows the one before after a word gap.
std::vector<HeardWord> Heard(const std::string& script) {
    std::vector<HeardWord> words;
    std::istringstream in(script);
    std::string token;
    double next = 0;
    while (in >> token) {
        const std::size_t at = token.find('@');
        const double start = at == std::string::npos ? next : std::stod(token.substr(at + 1));
        words.push_back({token.substr(0, at), start, start + 2});
        next = start + 2.5;
    }
    return words;
}

// The frames the heard words make, one text each: "QUO2=...|QUO3=...|QUO4=..." with "-" for
// a line not received, and the labels that were heard damaged.
std::vector<std::string> FramesOf(const std::string& script) {
    const std::vector<HeardWord> words = Heard(script);
    const std::vector<HeardLine> lines = FindHeardLines(words);
    std::vector<std::string> frames;
    FrameAssembler assembler("heard", [&](const BeaconFrame& frame) {
        std::string text;
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            text += k ? "|" : "";
            text += frame.lines[k].present ? frame.lines[k].text : "-";
        }
        frames.push_back(text);
    });
    for (const HeardLine& line : lines) {
        assembler.Add(line.line, line.value, line.value.size(), line.labelWord, line.time);
    }
    assembler.Finish();
    for (const HeardLine& line : lines) {
        if (!line.heardLabel.empty()) {
            frames.push_back("heard " + line.heardLabel);
        }
    }
    return frames;
}

struct HeardCase {
    const char* name;
    const char* script;
    std::vector<std::string> frames;
};

class HeardFramesTest : public testing::TestWithParam<HeardCase> {};

TEST_P(HeardFramesTest, LinesGoToTheirOwnFrames) {
    EXPECT_EQ(FramesOf(GetParam().script), GetParam().frames);
}

const char* const kLines = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeardFramesTest,
    testing::Values(
        HeardCase{"AsSent", kLines, {"A011230455F|00595A80FF0000FF|80FFD3D4"}},
        HeardCase{"DamagedLabelsReadByLikeness",
                  "MTUO2 A011230455F KUO3 00595A80FF0000FF TO4 80FFD3D4 "
                  "QETO2 A011231055F QUO3 00595A80FF0000FF QUO4 80FFD3D4",
                  {"A011230455F|00595A80FF0000FF|80FFD3D4", "A011231055F|00595A80FF0000FF|80FFD3D4",
                   "heard MTUO2", "heard KUO3", "heard TO4", "heard QETO2"}},
        HeardCase{"DamagedLineDigitReadByPlace",
                  "QUO2 A011230455F QUOE 00595A80FF0000FF QUO4 80FFD3D4",
                  {"A011230455F|00595A80FF0000FF|80FFD3D4", "heard QUOE"}},
        HeardCase{
            "HexWordsAreNoLabels", "QUO2 A011230455F QUO3 0E02 C0D2", {"A011230455F|0E02C0D2|-"}},
        HeardCase{
            "ThreeEditsAwayIsNoLabel", "Q TO O QUO3 00595A80FF0000FF", {"-|00595A80FF0000FF|-"}},
        HeardCase{"SplitValueJoined",
                  "QUO2 A011230455F QUO3 EA13502 U30CF207B QUO4 80FFD3D4",
                  {"A011230455F|EA13502U30CF207B|80FFD3D4"}},
        HeardCase{"LettersThatAreNoDigitsLeaveRoomInASplitValue",
                  "QUO3 0CE T5FA44DB333D7EZ QUO4 80FFD3D4",
                  {"-|0CET5FA44DB333D7EZ|80FFD3D4"}},
        HeardCase{"ACharacterPartedByAFadeMayMakeOneDigitMore",
                  "QUO3 A2F586E A283793F22 QUO4 80FFD3D4",
                  {"-|A2F586EA283793F22|80FFD3D4"}},
        HeardCase{"PartsTooFarApartOrTooLongStayApart",
                  "QUO3@0 EA13502@3 U30CF207B@20 QUO4@40 80FF@43 D3D4AB@45",
                  {"-|EA13502|80FF"}},
        HeardCase{"LabelRunIntoItsValue",
                  "QUO2A011230455F QUO3 00595A80FF0000FF",
                  {"A011230455F|00595A80FF0000FF|-"}},
        HeardCase{"LinesFarApartInTimeNeverMerge",
                  "QUO2@0 A011230455F@3 QUO3@70 00595A80FF0000FF@73 QUO4@90 80FFD3D4@93",
                  {"A011230455F|-|-", "-|00595A80FF0000FF|80FFD3D4"}},
        HeardCase{"ALostLabelStartsTheNextFrameInOrder",
                  "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4 "
                  "XXXX A011231055F QUO3 00595A80FF0000FE QUO4 80FFD3D5",
                  {"A011230455F|00595A80FF0000FF|80FFD3D4", "-|00595A80FF0000FE|80FFD3D5"}},
        HeardCase{"AMissingValueIsEmpty", "QUO2 QUO3 00595A80FF0000FF", {"|00595A80FF0000FF|-"}},
        HeardCase{"ALabelCutOffByTheEndIsNoFrame",
                  "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4 QU",
                  {"A011230455F|00595A80FF0000FF|80FFD3D4"}}),
    [](const testing::TestParamInfo<HeardCase>& info) { return std::string(info.param.name); });

// Lines found in a log carry no times: a line received twice in a frame stays in it, marked.
TEST(FrameAssemblerTest, LinesWithoutTimesKeepTheLogsRules) {
    std::vector<BeaconFrame> frames;
    FrameAssembler assembler("log", [&](const BeaconFrame& frame) { frames.push_back(frame); });
    assembler.Add(BeaconLine::Quo2, "A011230455F", 11, 1);
    assembler.Add(BeaconLine::Quo4, "80FFD3D4", 8, 2);
    assembler.Add(BeaconLine::Quo3, "00595A80FF0000FF", 16, 3);
    assembler.Add(BeaconLine::Quo3, "11111111111111111", 16, 4);
    assembler.Finish();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0][BeaconLine::Quo3].repeated);
    EXPECT_EQ(frames[0][BeaconLine::Quo3].text, "00595A80FF0000FF");
}

std::optional<std::int64_t> Utc(std::string_view text) {
    const std::optional<std::int64_t> time = ParseUtcTime(text);
    EXPECT_TRUE(time) << text;
    return time;
}

// A QUO2 line's stamp, in JST, and the time the frame was received: the stamp's instant in the
// year nearest the reception, or none.
struct StampCase {
    const char* quo2;
    const char* received;
    const char* beaconTime;  // null: none
};

TEST(BeaconTimeTest, StampsResolveToTheYearNearestTheReception) {
    const StampCase cases[] = {
        {"A011230455F", "2026-10-01T03:31:00Z", "2026-10-01T03:30:45.000Z"},
        // JST is nine hours ahead: 1 October 05:00 JST is 30 September 20:00 UTC.
        {"A010500005F", "2026-09-30T20:00:00Z", "2026-09-30T20:00:00.000Z"},
        // Over New Year, either side of it.
        {"C312359505F", "2027-01-01T00:05:00Z", "2026-12-31T14:59:50.000Z"},
        {"101000010", "2026-12-31T15:10:00Z", "2026-12-31T15:00:10.000Z"},
        {"1010000015F", "2026-12-31T14:59:00Z", "2026-12-31T15:00:01.000Z"},
        // December received in January, January received in December.
        {"C150000005F", "2027-01-10T00:00:00Z", "2026-12-14T15:00:00.000Z"},
        {"1150000005F", "2026-12-10T00:00:00Z", "2027-01-14T15:00:00.000Z"},
        // The months A, B and C, either case.
        {"b2012000000", "2026-11-20T03:00:00Z", "2026-11-20T03:00:00.000Z"},
        {"B2012000000", "2026-11-20T03:00:00Z", "2026-11-20T03:00:00.000Z"},
        {"c0109000000", "2026-12-01T00:00:00Z", "2026-12-01T00:00:00.000Z"},
        {"9300900000", "2026-09-30T00:00:00Z", "2026-09-30T00:00:00.000Z"},
        // 29 February only in a leap year near the reception.
        {"2291200000", "2028-03-01T00:00:00Z", "2028-02-29T03:00:00.000Z"},
        {"2291200000", "2026-03-01T00:00:00Z", nullptr},
        // Stamps that name no time.
        {"D011230455F", "2026-10-01T00:00:00Z", nullptr},
        {"0011230455F", "2026-10-01T00:00:00Z", nullptr},
        {"4311230455F", "2026-04-01T00:00:00Z", nullptr},
        {"A002430455F", "2026-10-01T00:00:00Z", nullptr},
        {"A011260455F", "2026-10-01T00:00:00Z", nullptr},
        {"A011230605F", "2026-10-01T00:00:00Z", nullptr},
        {"A0112304", "2026-10-01T00:00:00Z", nullptr},
        {"A01123045", "2026-10-01T00:00:00Z", "2026-10-01T03:30:45.000Z"},
        {"A0A1230455F", "2026-10-01T00:00:00Z", nullptr},
        {"A01 230455F", "2026-10-01T00:00:00Z", nullptr},
        {"A011230G55F", "2026-10-01T00:00:00Z", nullptr},
        {"", "2026-10-01T00:00:00Z", nullptr},
    };
    for (const StampCase& c : cases) {
        const std::optional<std::int64_t> time = BeaconTimeUtcMs(c.quo2, *Utc(c.received));
        if (c.beaconTime == nullptr) {
            EXPECT_FALSE(time) << c.quo2 << " " << FormatUtcTime(time.value_or(0));
        } else {
            ASSERT_TRUE(time) << c.quo2 << " received " << c.received;
            EXPECT_EQ(FormatUtcTime(*time), c.beaconTime) << c.quo2 << " received " << c.received;
        }
    }
}

// Times given on the command line, in a recording's metadata and at the start of log lines.
TEST(BeaconTimeTest, TimesAsTextReadInTheirZone) {
    const std::pair<const char*, const char*> times[] = {
        {"2026-12-01", "2026-12-01T00:00:00.000Z"},
        {"2026-12-01T10:00", "2026-12-01T10:00:00.000Z"},
        {"2026-12-01 10:00:07", "2026-12-01T10:00:07.000Z"},
        {"2026-12-01T10:00:07Z", "2026-12-01T10:00:07.000Z"},
        {"2026-12-01T10:00:07.25Z", "2026-12-01T10:00:07.250Z"},
        {"2026-12-01 10:00:07,5", "2026-12-01T10:00:07.500Z"},
        {"2026-12-01T10:00:07+02:00", "2026-12-01T08:00:07.000Z"},
        {"2026-12-01T10:00:07-0530", "2026-12-01T15:30:07.000Z"},
        {"2026-12-01T01:00:00+09", "2026-11-30T16:00:00.000Z"},
        {"2026-12-01 10:00:07 UTC", "2026-12-01T10:00:07.000Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& [text, utc] : times) {
        const std::optional<std::int64_t> time = ParseUtcTime(text);
        ASSERT_TRUE(time) << text;
        EXPECT_EQ(FormatUtcTime(*time), utc) << text;
    }
    for (const char* refused : {"", "2026-13-01", "2026-02-30", "2026-12-01T24:00", "2026-12-01T10",
                                "2026-12-01T10:00:61", "12/01/2026", "2026-12-01 10:00 tomorrow",
                                "2026-12-01T10:00+25:00", "03:14:07"}) {
        EXPECT_FALSE(ParseUtcTime(refused)) << refused;
    }

    std::size_t length = 0;
    const auto stamped = LeadingTimeStamp("2026-12-01 03:14:07+09:00 QUO2 A011230455F", &length);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(FormatUtcTime(*stamped), "2026-11-30T18:14:07.000Z");
    EXPECT_EQ(length, 25U);
    EXPECT_TRUE(LeadingTimeStamp("2026-12-01T03:14:07Z\tQUO2"));
    for (const char* none : {"03:14:07 QUO2 A011230455F", "2026-12-01 QUO2 A011230455F",
                             "2026-12-01 03:14:07QUO2", "# Pass 2026-12-01 03:14:07"}) {
        EXPECT_FALSE(LeadingTimeStamp(none)) << none;
    }
}

}  // namespace
}  // namespace quorix
