/*
 * These tests cover the beacon telemetry decoder's helpers and then the decoder itself. The
 * helpers read a hex field one character at a time, count and slice UTF-8 text by character,
 * format and parse readings with chosen separators, and look up month names. DecodeBeaconLines
 * reads the three line strings in a TelemetryView's Text1. It writes channel readings to Text2,
 * date, time and RSSI to Text3, and sets RssiColour. The Decoded helper runs it on a fresh view,
 * so any output the lines do not reach stays at the view's starting value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "beacon_decoder.h"
#include "characters.h"
#include "hex_field.h"
#include "reading_format.h"

namespace quorix {
namespace {

// One field and what HexToValue must return for it; nullopt marks a field it must refuse.
struct HexCase {
    std::string text;
    std::optional<double> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the parameter with it in
// failure names and messages; the quotes make leading or trailing spaces visible.
void PrintTo(const HexCase& c, std::ostream* out) {
    *out << "'" << c.text << "'";
}

class HexToValueTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexToValueTest, ReadsFieldAsTyped) {
    EXPECT_EQ(HexToValue(GetParam().text), GetParam().expected)
        << "field '" << GetParam().text << "'";
}

// Every character counts as a digit in its place, and one that is not hex is worth 0. So "G1"
// reads 1, " 5" reads 5, and "5 " reads 0x50 = 80. The limit is twelve characters, not bytes:
// twelve "°" (24 bytes) read 0, while a thirteenth character of either kind is refused.
INSTANTIATE_TEST_SUITE_P(
    Fields, HexToValueTest,
    testing::Values(HexCase{"", std::nullopt}, HexCase{"00", 0.0}, HexCase{"FF", 255.0},
                    HexCase{"ff", 255.0}, HexCase{"7f", 127.0}, HexCase{"80", 128.0},
                    HexCase{"A", 10.0}, HexCase{"G1", 1.0}, HexCase{" 5", 5.0}, HexCase{"5 ", 80.0},
                    HexCase{"FFFFFFFFFFFF", std::ldexp(1.0, 48) - 1},
                    HexCase{"FFFFFFFFFFFFF", std::nullopt},
                    // A non-ASCII character is one character worth 0, never split.
                    HexCase{"é5", 5.0}, HexCase{"5°", 80.0}, HexCase{"°°°°°°°°°°°°", 0.0},
                    HexCase{"°°°°°°°°°°°°°", std::nullopt},
                    // A stray byte that is not UTF-8 still counts as one character.
                    HexCase{"\xff"
                            "1",
                            1.0}));

// "a°é€𝄞" is 1+2+2+3+4 = 13 bytes but 5 characters. CharacterSlice's start and length are in
// characters; a length past the end is cut short, and a start past the end gives "".
TEST(CharactersTest, SlicesCountCharactersNotBytes) {
    EXPECT_EQ(CountCharacters("a°é€𝄞"), 5u);
    EXPECT_EQ(CharacterSlice("A°1€", 1, 2), "°1");
    EXPECT_EQ(CharacterSlice("A°", 1, 2), "°");
    EXPECT_EQ(CharacterSlice("A°", 5, 2), "");
    // A truncated sequence is one character per byte and never reads past the end.
    EXPECT_EQ(CountCharacters("\xe2\x82"), 2u);
}

// One value with its expected text under the default separators and under a decimal comma with dot
// grouping.
struct FormatCase {
    double value;
    std::string point;  // with "." and ","
    std::string comma;  // with "," and "."
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.point;
}

class FormatReadingTest : public testing::TestWithParam<FormatCase> {};

// The default separators are a decimal point and comma grouping, as the 1234567.0625 case shows.
TEST_P(FormatReadingTest, RoundsHalfAwayFromZeroAndGroups) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatReading(c.value), c.point);
    EXPECT_EQ(FormatReading(c.value, {",", "."}), c.comma);
}

// Readings get three decimals, rounded half away from zero: 0.3125 gives 0.313 and -0.3125 gives
// -0.313. -0.0001 rounds to zero and loses its sign, and -999.9995 carries into a new group of
// thousands.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatReadingTest,
    testing::Values(FormatCase{0.0, "0.000", "0,000"}, FormatCase{0.3125, "0.313", "0,313"},
                    FormatCase{-0.3125, "-0.313", "-0,313"}, FormatCase{1.0625, "1.063", "1,063"},
                    FormatCase{2.1484375, "2.148", "2,148"},
                    FormatCase{214.94, "214.940", "214,940"},
                    // Just below a half must not round up; the product 0.0005 * 1000 looks
                    // like a half once rounded to a double.
                    FormatCase{0.0005, "0.001", "0,001"},
                    FormatCase{std::nextafter(0.0005, 0.0), "0.000", "0,000"},
                    // 1.0005 is stored a little below the half, 1000.5 after multiplying.
                    FormatCase{1.0005, "1.000", "1,000"}, FormatCase{-0.0001, "0.000", "0,000"},
                    FormatCase{1234567.0625, "1,234,567.063", "1.234.567,063"},
                    FormatCase{-999.9995, "-1,000.000", "-1.000,000"},
                    // Beyond the exact integer path: 2^43 + 1/16 is an exact half.
                    FormatCase{8796093022208.0625, "8,796,093,022,208.063",
                               "8.796.093.022.208,063"}));

// NumberSeparators is braced as {decimal, grouping}. Grouping may be several bytes (U+202F is
// three) or empty for none, and ParseReading takes the same pair back. "2.1x" is refused rather
// than read up to the stray character.
TEST(FormatReadingTest, MultiByteSeparatorsAndNoGrouping) {
    EXPECT_EQ(FormatReading(1234.5, {",", "\u202f"}), "1\u202f234,500");
    EXPECT_EQ(FormatReading(1234.5, {".", ""}), "1234.500");
    EXPECT_EQ(ParseReading("1\u202f234,500", {",", "\u202f"}), 1234.5);
    EXPECT_EQ(ParseReading("2,150", {",", "."}), 2.15);
    EXPECT_EQ(ParseReading("2.1x"), std::nullopt);
}

TEST(MonthAbbreviationTest, MapsEveryCharacterOfTheTable) {
    const std::string months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string upper = "123456789ABC";
    const std::string lower = "123456789abc";
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(MonthAbbreviation(upper.substr(i, 1)), months[i]);
        EXPECT_EQ(MonthAbbreviation(lower.substr(i, 1)), months[i]);
    }
    for (const char* other : {"0", "D", "E", "F", "d", "G", "", " ", "é", "10"}) {
        EXPECT_EQ(MonthAbbreviation(other), "???") << "'" << other << "'";
    }
}

// Starts from a default-built view each time, so outputs untouched by the three lines keep their
// defaults ("0" texts, grey).
TelemetryView Decoded(const std::string& quo2, const std::string& quo3, const std::string& quo4,
                      const NumberSeparators& separators = {}) {
    TelemetryView view;
    view.Text1 = {quo2, quo3, quo4};
    DecodeBeaconLines(view, separators);
    return view;
}

TEST(DecodeBeaconLinesTest, WorkedExampleFrame) {
    const TelemetryView view = Decoded("A011230455F", "00595A80FF000000", "80FFD3D4");
    EXPECT_EQ(view.Text3[kDateText], "Oct, 01");
    EXPECT_EQ(view.Text3[kTimeText], "12:30:45");
    EXPECT_EQ(view.Text3[kRssiText], "1.855");
    EXPECT_EQ(view.RssiColour, kLightGreen);
    // Channels 0–7 come from QUO3's eight byte fields and channels 8–11 from QUO4's four. Field 00
    // does not read zero on every channel: channel 0 shows 214.940 for it. On channel 8, 0x80 =
    // 128 gives 5.000.
    const std::string expected[] = {"214.940",  "1.149",   "-1.253",  "-92.534",
                                    "-397.606", "214.940", "214.940", "214.940",
                                    "5.000",    "9.961",   "4.998",   "5.022"};
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(view.Text2[i], expected[i]) << "channel " << i;
    }
}

// Empty QUO2 and QUO3 leave channels 0–7 at "0". In QUO4, 0x08 on channel 8 gives 8 * 5 / 128 =
// 0.3125, shown as 0.313.
TEST(DecodeBeaconLinesTest, VoltageFieldsAtTheirEnds) {
    EXPECT_EQ(Decoded("", "", "08FF00FF").Text2,
              (std::array<std::string, 12>{"0", "0", "0", "0", "0", "0", "0", "0", "0.313", "9.961",
                                           "0.000", "6.040"}));
}

struct RssiCase {
    std::string field;
    std::string point;
    std::string comma;
    Colour colour;
};

void PrintTo(const RssiCase& c, std::ostream* out) {
    *out << "RSSI field " << c.field;
}

class RssiThresholdTest : public testing::TestWithParam<RssiCase> {};

// The nine characters "A01123045" fill date and time, so the case's field is the RSSI. 0x6E = 110
// gives 2.148 (green) and 0x6F = 111 gives 2.168 (red). The colour must match in both locales.
TEST_P(RssiThresholdTest, ColoursTheRoundedReadingInBothLocales) {
    const RssiCase& c = GetParam();
    const TelemetryView point = Decoded("A01123045" + c.field, "", "");
    EXPECT_EQ(point.Text3[kRssiText], c.point);
    EXPECT_EQ(point.RssiColour, c.colour);
    const TelemetryView comma = Decoded("A01123045" + c.field, "", "", {",", "."});
    EXPECT_EQ(comma.Text3[kRssiText], c.comma);
    EXPECT_EQ(comma.RssiColour, c.colour);
}

INSTANTIATE_TEST_SUITE_P(Threshold, RssiThresholdTest,
                         testing::Values(RssiCase{"6E", "2.148", "2,148", kLightGreen},
                                         RssiCase{"6F", "2.168", "2,168", kLightRed},
                                         RssiCase{"00", "0.000", "0,000", kLightGreen},
                                         RssiCase{"FF", "4.980", "4,980", kLightRed},
                                         RssiCase{"10", "0.313", "0,313", kLightGreen}));

// Missing characters give empty text or zero values. "A" alone gives "Oct, " and "::". A missing
// RSSI reads 0.000 and green. Absent channel fields 2–7 read as 0, so 214.940.
TEST(DecodeBeaconLinesTest, ShortAndMalformedLines) {
    const TelemetryView one = Decoded("A", "00A", "8");
    EXPECT_EQ(one.Text3[kDateText], "Oct, ");
    EXPECT_EQ(one.Text3[kTimeText], "::");
    EXPECT_EQ(one.Text3[kRssiText], "0.000");
    EXPECT_EQ(one.RssiColour, kLightGreen);
    EXPECT_EQ(one.Text2[0], "214.940");
    EXPECT_EQ(one.Text2[1], "190.919");  // the field cut to "A" reads 10
    for (std::size_t i = 2; i < 8; ++i) {
        EXPECT_EQ(one.Text2[i], "214.940") << "channel " << i;
    }
    EXPECT_EQ(one.Text2[8], "0.313");  // "8" alone is 8
    EXPECT_EQ(one.Text2[9], "0.000");

    // Time characters are shown as typed, whatever they are; a non-digit reads as 0.
    const TelemetryView odd = Decoded("Zé1:xx99G5", "", "");
    // "Z" is no month. The day is the next two characters, "é1", counted as characters. The time's
    // six characters ":xx99G" are shown in pairs joined by colons.
    EXPECT_EQ(odd.Text3[kDateText], "???, é1");
    EXPECT_EQ(odd.Text3[kTimeText], ":x:x9:9G");
    EXPECT_EQ(odd.Text3[kRssiText], "0.098");  // "5" alone: 5 * 5 / 256
}

// Decoding again replaces what each non-empty line covers: B gives November and RSSI "00" gives
// 0.000. The empty QUO3 leaves channels 0–7 as the first frame set them. With all three lines
// empty, nothing changes.
TEST(DecodeBeaconLinesTest, EmptiedLineKeepsItsOutputs) {
    TelemetryView view = Decoded("A011230455F", "00595A80FF000000", "80FFD3D4");
    const TelemetryView before = view;
    view.Text1 = {"B0212304500", "", "00000000"};
    DecodeBeaconLines(view);
    EXPECT_EQ(view.Text3[kDateText], "Nov, 02");
    EXPECT_EQ(view.Text3[kRssiText], "0.000");
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(view.Text2[i], before.Text2[i]) << "channel " << i;
    }
    EXPECT_EQ(view.Text2[8], "0.000");

    view.Text1 = {"", "", ""};
    const TelemetryView kept = view;
    DecodeBeaconLines(view);
    EXPECT_EQ(view.Text3, kept.Text3);
    EXPECT_EQ(view.RssiColour, kept.RssiColour);
    EXPECT_EQ(view.Text2, kept.Text2);
}

// size() counts bytes, so each of the sixteen-byte captions stays that long. The colour is grey
// until a decode sets it.
TEST(TelemetryViewTest, StartsWithZerosCaptionsAndGrey) {
    const TelemetryView view;
    EXPECT_EQ(view.Text2[5], "0");
    EXPECT_EQ(view.Label2[6], "Temp Transceiver");
    EXPECT_EQ(view.Label3[7], "°C");
    EXPECT_EQ(view.Label3[12], "V");
    EXPECT_EQ(view.RssiColour, kLightGrey);
    for (const std::string& caption : view.Label2) {
        EXPECT_EQ(caption.size(), 16u);
    }
}

}  // namespace
}  // namespace quorix

namespace quorix {
namespace {

// Two uppercase hex digits, high first, for n from 0 to 255: 110 gives "6E".
std::string HexByte(int n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[n / 16], kDigits[n % 16]};
}

// The decoder formats each channel's 256 possible readings once and reuses the texts: the
// cache must give, for every field value of every channel and in two locales taken in turn,
// exactly the formula's reading as FormatReading gives it.
TEST(DecodeBeaconLinesTest, ReadingCacheMatchesFormatReadingForEveryValueAndLocale) {
    const NumberSeparators point;
    const NumberSeparators comma{",", "."};
    // Long enough that a reading no longer fits the cache's short entries.
    const NumberSeparators longMark{"\u066B\u066B\u066B\u066B\u066B\u066B", "\u202F"};
    // The locales take turns for each value, so the cached text must follow a change of separators
    // between one decode and the next.
    for (int n = 0; n < 256; ++n) {
        for (const NumberSeparators* separators : {&point, &comma, &longMark}) {
            const std::string field = HexByte(n);
            std::string quo3;
            for (int i = 0; i < 8; ++i) {
                quo3 += field;
            }
            // The same field sits in every place: after QUO2's nine date and time characters as
            // the RSSI, eight times in QUO3 and four times in QUO4.
            const TelemetryView view =
                Decoded("101000000" + field, quo3, field + field + field + field, *separators);
            for (std::size_t i = 0; i < kChannelCount; ++i) {
                // kChannels[i].reading is the channel's formula, taking the field's value as an
                // integer from 0 to 255.
                ASSERT_EQ(view.Text2[i], FormatReading(kChannels[i].reading(n), *separators))
                    << "channel " << i << " field " << field;
            }
            const double rssi = RssiVolts(n);
            ASSERT_EQ(view.Text3[kRssiText], FormatReading(rssi, *separators));
            ASSERT_EQ(view.RssiColour,
                      *ParseReading(FormatReading(rssi)) <= 2.15 ? kLightGreen : kLightRed);
        }
    }
}

}  // namespace
}  // namespace quorix
