#include "received_values.h"

#include <charconv>
#include <vector>

#include "beacon_decoder.h"
#include "characters.h"
#include "hex_field.h"
#include "reading_format.h"

namespace quorix {
namespace {

constexpr std::size_t kFieldCharacters = 2;
constexpr std::size_t kDateCharacters = Quo2Layout::hour - Quo2Layout::month;
constexpr std::size_t kTimeCharacters = Quo2Layout::rssi - Quo2Layout::hour;

// The characters of a field, as far as the line holds them (no further than its box).
std::string_view FieldText(const BeaconFrame& frame, BeaconLine line, std::size_t first,
                           std::size_t count) {
    const ReceivedLine& received = frame[line];
    if (!received.present) {
        return {};
    }
    const std::size_t box = kBeaconLines[static_cast<std::size_t>(line)].characters;
    const std::string_view shown = CharacterSlice(received.text, 0, box);
    return CharacterSlice(shown, first, count);
}

FieldState StateOf(std::string_view field, std::size_t characters) {
    if (CountCharacters(field) < characters) {
        return FieldState::NotReceived;
    }
    for (const char c : field) {
        if (HexByteValue(c) < 0) {
            return FieldState::NotHexadecimal;
        }
    }
    return FieldState::Received;
}

// A two-character field's value, where it was received.
std::optional<int> FieldValue(const BeaconFrame& frame, BeaconLine line, std::size_t first) {
    const std::string_view field = FieldText(frame, line, first, kFieldCharacters);
    if (StateOf(field, kFieldCharacters) != FieldState::Received) {
        return std::nullopt;
    }
    return HexByteValue(field[0]) * 16 + HexByteValue(field[1]);
}

FieldState ChannelState(const BeaconFrame& frame, std::size_t channel) {
    return StateOf(FieldText(frame, kChannels[channel].line, kChannels[channel].firstCharacter,
                             kFieldCharacters),
                   kFieldCharacters);
}

FieldState RssiState(const BeaconFrame& frame) {
    return StateOf(FieldText(frame, BeaconLine::Quo2, Quo2Layout::rssi, kFieldCharacters),
                   kFieldCharacters);
}

// A range's end as short as it reads: "-60", "4.4".
std::string Shortest(double value) {
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), written.ptr);
}

std::string OutsideRange(std::string_view key, double value, const PlausibleRange& range,
                         std::string_view unit) {
    std::string what(key);
    what.append(" ").append(FormatReading(value, {".", ""})).append(" outside ");
    what.append(Shortest(range.lowest)).append("..").append(Shortest(range.highest));
    return what.append(" ").append(AsciiUnit(unit));
}

// The problems of one line's values: those not received, those not hexadecimal, and those out
// of range, each kind said once with the keys it concerns.
class LineValueProblems {
  public:
    void Add(FieldState state, std::string_view key) {
        std::string& keys = state == FieldState::NotReceived ? notReceived_ : notHexadecimal_;
        // A month digit beyond C is said by the frame's own problems.
        if (state != FieldState::Received && state != FieldState::NoMonth) {
            keys.append(keys.empty() ? "" : ", ").append(key);
        }
    }
    void AddOutside(std::string what) { outside_.push_back(std::move(what)); }

    void AppendTo(std::string& problems, std::string_view label) const {
        const auto add = [&](const std::string& keys, std::string_view why) {
            if (!keys.empty()) {
                AppendProblem(problems, std::string(label).append(": ").append(keys).append(why));
            }
        };
        add(notReceived_, " not received");
        add(notHexadecimal_, " not hexadecimal");
        for (const std::string& what : outside_) {
            add(what, "");
        }
    }

  private:
    std::string notReceived_;
    std::string notHexadecimal_;
    std::vector<std::string> outside_;
};

}  // namespace

ReceivedValues ValuesReceived(const BeaconFrame& frame) {
    ReceivedValues values;
    const std::string_view date =
        FieldText(frame, BeaconLine::Quo2, Quo2Layout::month, kDateCharacters);
    values.date = StateOf(date, kDateCharacters);
    if (values.date == FieldState::Received && !MonthNumber(date.substr(0, 1))) {
        values.date = FieldState::NoMonth;
    }
    values.time = StateOf(FieldText(frame, BeaconLine::Quo2, Quo2Layout::hour, kTimeCharacters),
                          kTimeCharacters);
    if (const std::optional<int> n = FieldValue(frame, BeaconLine::Quo2, Quo2Layout::rssi)) {
        values.rssiVolts = RssiVolts(*n);
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        const ChannelDefinition& channel = kChannels[i];
        if (const std::optional<int> n = FieldValue(frame, channel.line, channel.firstCharacter)) {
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
    for (std::size_t i = 0; i < kChannelCount && i + 1 < rssiThenChannels.size(); ++i) {
        values.channels[i] = rssiThenChannels[i + 1];
    }
    return FindImplausible(values);
}

void AppendValueProblems(std::string& problems, const BeaconFrame& frame,
                         const ReceivedValues& values) {
    std::array<LineValueProblems, kBeaconLineCount> lines;
    LineValueProblems& quo2 = lines[static_cast<std::size_t>(BeaconLine::Quo2)];
    quo2.Add(values.date, "date");
    quo2.Add(values.time, "time");
    quo2.Add(RssiState(frame), "rssi_v");
    if (values.rssiVolts && !IsPlausible(kRssiPlausible, *values.rssiVolts)) {
        quo2.AddOutside(OutsideRange("rssi_v", *values.rssiVolts, kRssiPlausible, kRssiUnit));
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        const ChannelDefinition& channel = kChannels[i];
        LineValueProblems& line = lines[static_cast<std::size_t>(channel.line)];
        line.Add(ChannelState(frame, i), channel.key);
        if (values.channels[i] && !IsPlausible(channel, *values.channels[i])) {
            line.AddOutside(
                OutsideRange(channel.key, *values.channels[i], channel.plausible, channel.unit));
        }
    }
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        if (frame.lines[k].present) {
            lines[k].AppendTo(problems, kBeaconLines[k].label);
        }
    }
}

std::string_view AsciiUnit(std::string_view unit) {
    return unit == "°C" ? "degC" : unit;
}

}  // namespace quorix
