#include "beacon_decoder.h"

#include <array>

#include "characters.h"
#include "hex_field.h"

namespace quorix {
namespace {

constexpr std::size_t kFieldCharacters = 2;

constexpr std::array<std::string_view, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view Field(std::string_view line, std::size_t first) {
    return CharacterSlice(line, first, kFieldCharacters);
}

double FieldValue(std::string_view line, std::size_t first) {
    return HexToValue(Field(line, first)).value_or(0.0);
}

void DecodeTimeStamp(TelemetryView& view, const NumberSeparators& separators) {
    const std::string_view line = view.Text1[static_cast<std::size_t>(BeaconLine::Quo2)];
    using L = Quo2Layout;

    std::string date(MonthAbbreviation(CharacterSlice(line, L::month, 1)));
    date += ", ";
    date += Field(line, L::day);
    view.Text3[kDateText] = std::move(date);

    std::string time(Field(line, L::hour));
    time += ':';
    time += Field(line, L::minute);
    time += ':';
    time += Field(line, L::second);
    view.Text3[kTimeText] = std::move(time);

    std::string rssi = FormatReading(RssiVolts(FieldValue(line, L::rssi)), separators);
    const auto shown = ParseReading(rssi, separators);
    view.RssiColour = shown && *shown <= kRssiThresholdVolts ? kLightGreen : kLightRed;
    view.Text3[kRssiText] = std::move(rssi);
}

void DecodeChannels(TelemetryView& view, BeaconLine line, const NumberSeparators& separators) {
    const std::string_view text = view.Text1[static_cast<std::size_t>(line)];
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        const ChannelDefinition& channel = kChannels[i];
        if (channel.line == line) {
            const double n = FieldValue(text, channel.firstCharacter);
            view.Text2[i] = FormatReading(channel.reading(n), separators);
        }
    }
}

}  // namespace

std::string_view MonthAbbreviation(std::string_view character) {
    if (character.size() != 1) {
        return "???";
    }
    const char c = character[0];
    if (c >= '1' && c <= '9') {
        return kMonthNames[static_cast<std::size_t>(c - '1')];
    }
    if (c >= 'A' && c <= 'C') {
        return kMonthNames[static_cast<std::size_t>(c - 'A' + 9)];
    }
    if (c >= 'a' && c <= 'c') {
        return kMonthNames[static_cast<std::size_t>(c - 'a' + 9)];
    }
    return "???";
}

void DecodeBeaconLines(TelemetryView& view, const NumberSeparators& separators) {
    if (!view.Text1[static_cast<std::size_t>(BeaconLine::Quo2)].empty()) {
        DecodeTimeStamp(view, separators);
    }
    for (const BeaconLine line : {BeaconLine::Quo3, BeaconLine::Quo4}) {
        if (!view.Text1[static_cast<std::size_t>(line)].empty()) {
            DecodeChannels(view, line, separators);
        }
    }
}

}  // namespace quorix
