/*
 * Reads the date, time, RSSI and channel fields of a frame's lines into ReceivedValues. Each field
 * gets a state: received, not received, not hexadecimal, or, for the date, no month. Two-digit
 * hexadecimal fields become readings through RSSI conversion or each channel's reading function.
 * FindImplausible checks those readings against plausible ranges, and AppendValueProblems joins
 * states and out-of-range readings into one text, line by line. ShownLines cuts each line to its
 * box once, so fields are sliced by character, with a byte path for ASCII lines.
 */
#include "received_values.h"

#include <charconv>

#include "beacon_decoder.h"
#include "characters.h"
#include "hex_field.h"
#include "reading_format.h"

namespace quorix {
namespace {

constexpr std::size_t kFieldCharacters = 2;
// Both widths come from offsets in the QUO2 layout, so the date runs from month up to hour and the
// time from hour up to rssi.
constexpr std::size_t kDateCharacters = Quo2Layout::hour - Quo2Layout::month;
constexpr std::size_t kTimeCharacters = Quo2Layout::rssi - Quo2Layout::hour;

// The lines as their boxes hold them, each read once: fields are cut from them by character.
class ShownLines {
  public:
    // The views point into the frame's line texts, so a ShownLines must not outlive the frame;
    // text past the box is ignored.
    explicit ShownLines(const BeaconFrame& frame) {
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            const ReceivedLine& line = frame.lines[k];
            const std::size_t box = kBeaconLines[k].characters;
            ascii_[k] = IsAscii(line.text);
            shown_[k] = !line.present ? std::string_view()
                        : ascii_[k]   ? std::string_view(line.text).substr(0, box)
                                      : CharacterSlice(line.text, 0, box);
        }
    }

    // The characters of a field, as far as the line holds them.
    std::string_view Field(BeaconLine line, std::size_t first, std::size_t count) const {
        const auto k = static_cast<std::size_t>(line);
        if (ascii_[k]) {
            // For ASCII lines bytes are characters; the check keeps substr from being given a
            // start past the end.
            return first < shown_[k].size() ? shown_[k].substr(first, count) : std::string_view();
        }
        return CharacterSlice(shown_[k], first, count);
    }

  private:
    std::array<std::string_view, kBeaconLineCount> shown_;
    std::array<bool, kBeaconLineCount> ascii_{};
};

FieldState StateOf(std::string_view field, std::size_t characters) {
    // The byte count is checked first as the cheaper test; a field of multibyte characters with
    // too few characters is also not received.
    if (field.size() < characters || CountCharacters(field) < characters) {
        return FieldState::NotReceived;
    }
    for (const char c : field) {
        if (HexByteValue(c) < 0) {
            return FieldState::NotHexadecimal;
        }
    }
    return FieldState::Received;
}

// A two-character field's state, and its value where it was received.
FieldState ReadByte(std::string_view field, std::optional<int>& value) {
    const FieldState state = StateOf(field, kFieldCharacters);
    if (state == FieldState::Received) {
        // For example "3F" gives 3*16 + 15 = 63.
        value = HexByteValue(field[0]) * 16 + HexByteValue(field[1]);
    }
    return state;
}

// A range as problems name it, " outside -60..90 degC", made once for each channel and the
// RSSI (the last).
std::string OutsideText(const PlausibleRange& range, std::string_view unit) {
    // to_chars with no format writes the shortest form that reads back the same, so 90.0 becomes
    // "90".
    const auto shortest = [](double value) {
        std::array<char, 32> text{};
        const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
        return std::string(text.data(), written.ptr);
    };
    return " outside " + shortest(range.lowest) + ".." + shortest(range.highest) + " " +
           std::string(AsciiUnit(unit));
}

const std::array<std::string, kChannelCount + 1>& OutsideTexts() {
    // Built once on first use; the last slot holds the RSSI range, which ValueProblem::range
    // selects with kChannelCount.
    static const std::array<std::string, kChannelCount + 1> texts = [] {
        std::array<std::string, kChannelCount + 1> made;
        for (std::size_t i = 0; i < kChannelCount; ++i) {
            made[i] = OutsideText(kChannels[i].plausible, kChannels[i].unit);
        }
        made[kChannelCount] = OutsideText(kRssiPlausible, kRssiUnit);
        return made;
    }();
    return texts;
}

// One value as problems see it.
struct ValueProblem {
    std::string_view key;
    BeaconLine line;
    FieldState state;
    bool outside;
    std::optional<double> value;
    std::string_view shown;  // the value as it reads, where known
    // Selects the channel's own range, or kChannelCount for RSSI.
    std::size_t range;       // into OutsideTexts()
};

// Says the values of one line that are in `state`, each kind once: "QUO3: temp_pz, temp_mz not
// received".
void AppendKeysIn(std::string& problems, std::string_view label,
                  std::span<const ValueProblem> values, BeaconLine line, FieldState state,
                  std::string_view why) {
    bool first = true;
    for (const ValueProblem& value : values) {
        if (value.line != line || value.state != state) {
            continue;
        }
        if (first) {
            // "; " parts this group from any problems already in the text.
            problems.append(problems.empty() ? "" : "; ").append(label).append(": ");
            first = false;
        } else {
            problems += ", ";
        }
        problems += value.key;
    }
    // The reason follows only when at least one key was named.
    if (!first) {
        problems += why;
    }
}

void AppendOutside(std::string& problems, std::string_view label, const ValueProblem& value) {
    problems.append(problems.empty() ? "" : "; ").append(label).append(": ").append(value.key);
    problems += ' ';
    // outside is only set when a reading exists, so the reading is there to format when no shown
    // text was given.
    if (value.shown.empty()) {
        problems += FormatReading(*value.value, {".", ""});
    } else {
        problems += value.shown;
    }
    problems += OutsideTexts()[value.range];
}

}  // namespace

ReceivedValues ValuesReceived(const BeaconFrame& frame) {
    const ShownLines lines(frame);
    ReceivedValues values;
    const std::string_view date = lines.Field(BeaconLine::Quo2, Quo2Layout::month, kDateCharacters);
    values.date = StateOf(date, kDateCharacters);
    // A date whose first character names no month is still hexadecimal, so it is kept apart as
    // NoMonth.
    if (values.date == FieldState::Received && !MonthNumber(date.substr(0, 1))) {
        values.date = FieldState::NoMonth;
    }
    values.time =
        StateOf(lines.Field(BeaconLine::Quo2, Quo2Layout::hour, kTimeCharacters), kTimeCharacters);
    std::optional<int> n;
    values.rssi = ReadByte(lines.Field(BeaconLine::Quo2, Quo2Layout::rssi, kFieldCharacters), n);
    // A volt reading exists only when both RSSI digits were hexadecimal.
    if (n) {
        values.rssiVolts = RssiVolts(*n);
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        const ChannelDefinition& channel = kChannels[i];
        // Cleared so one channel's reading is never carried to a channel that was not received.
        n.reset();
        values.channelStates[i] =
            ReadByte(lines.Field(channel.line, channel.firstCharacter, kFieldCharacters), n);
        if (n) {
            values.channels[i] = channel.reading(*n);
        }
    }
    return values;
}

bool ImplausibleValues::any() const {
    bool suspect = rssi;
    for (const bool channel : channels) {
        suspect |= channel;
    }
    return suspect;
}

ImplausibleValues FindImplausible(const ReceivedValues& values) {
    ImplausibleValues suspect;
    // A missing reading never counts as implausible.
    suspect.rssi = values.rssiVolts && !IsPlausible(kRssiPlausible, *values.rssiVolts);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        suspect.channels[i] = values.channels[i] && !IsPlausible(kChannels[i], *values.channels[i]);
    }
    return suspect;
}

ImplausibleValues FindImplausible(const BeaconFrame& frame) {
    return FindImplausible(ValuesReceived(frame));
}

ImplausibleValues FindImplausible(std::span<const std::optional<double>> rssiThenChannels) {
    ReceivedValues values;
    if (!rssiThenChannels.empty()) {
        values.rssiVolts = rssiThenChannels[0];
    }
    // Index 0 is RSSI and channels follow; a short span leaves the rest empty, and extra entries
    // are ignored.
    for (std::size_t i = 0; i < kChannelCount && i + 1 < rssiThenChannels.size(); ++i) {
        values.channels[i] = rssiThenChannels[i + 1];
    }
    return FindImplausible(values);
}

void AppendValueProblems(std::string& problems, const BeaconFrame& frame,
                         const ReceivedValues& values, const BeaconTexts* texts) {
    const ImplausibleValues suspect = FindImplausible(values);
    // A NoMonth date counts as received here and is not named among the problems.
    bool allReceived = values.date != FieldState::NotReceived &&
                       values.date != FieldState::NotHexadecimal &&
                       values.time == FieldState::Received && values.rssi == FieldState::Received;
    for (const FieldState state : values.channelStates) {
        allReceived &= state == FieldState::Received;
    }
    if (allReceived && !suspect.any()) {
        return;  // the common case: nothing to say
    }
    // Date and time are never out of range; RSSI looks up its range at kChannelCount.
    std::array<ValueProblem, kChannelCount + 3> all{{
        {"date", BeaconLine::Quo2, values.date, false, std::nullopt, {}, 0},
        {"time", BeaconLine::Quo2, values.time, false, std::nullopt, {}, 0},
        {"rssi_v", BeaconLine::Quo2, values.rssi, suspect.rssi, values.rssiVolts,
         texts ? texts->rssi : std::string_view(), kChannelCount},
    }};
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        all[3 + i] = {kChannels[i].key,
                      kChannels[i].line,
                      values.channelStates[i],
                      suspect.channels[i],
                      values.channels[i],
                      texts ? texts->channels[i] : std::string_view(),
                      i};
    }
    // Each present line says, in turn, its fields not received, those not hexadecimal, then its
    // readings out of range.
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        // A line missing as a whole is said by the frame's own problems.
        if (!frame.lines[k].present) {
            continue;
        }
        const std::string_view label = kBeaconLines[k].label;
        const auto line = static_cast<BeaconLine>(k);
        AppendKeysIn(problems, label, all, line, FieldState::NotReceived, " not received");
        AppendKeysIn(problems, label, all, line, FieldState::NotHexadecimal, " not hexadecimal");
        for (const ValueProblem& value : all) {
            if (value.line == line && value.outside) {
                AppendOutside(problems, label, value);
            }
        }
    }
}

std::string_view AsciiUnit(std::string_view unit) {
    // Only the degree sign unit is rewritten; any other unit passes unchanged.
    return unit == "°C" ? "degC" : unit;
}

}  // namespace quorix
