#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace quorix
