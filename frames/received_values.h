#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "beacon_decoder.h"
#include "beacon_frame.h"
#include "telemetry_layout.h"

namespace quorix {

// How much of one value's field a frame holds.
enum class FieldState {
    Received,        // whole, every character a hexadecimal digit
    NotReceived,     // the line, or the field's characters in it, did not come
    NotHexadecimal,  // a character of the field is not a hexadecimal digit
    NoMonth,         // the date's month digit is 0 or beyond C
};

// A frame's values that were received whole as hexadecimal digits; the others are empty. The
// window shows every value of a line that was typed at all (a missing field counts as 0); this
// is what machine outputs give instead, so that no number shown was not received.
struct ReceivedValues {
    FieldState date = FieldState::NotReceived;  // the month digit (1 to C) and the day
    FieldState time = FieldState::NotReceived;  // hour, minute and second
    FieldState rssi = FieldState::NotReceived;
    std::array<FieldState, kChannelCount> channelStates{};
    std::optional<double> rssiVolts;
    std::array<std::optional<double>, kChannelCount> channels{};

    bool hasDate() const { return date == FieldState::Received; }
    bool hasTime() const { return time == FieldState::Received; }
};

ReceivedValues ValuesReceived(const BeaconFrame& frame);

// The cells to mark as suspect: values outside the plausible ranges of the telemetry layout.
struct ImplausibleValues {
    bool rssi = false;
    std::array<bool, kChannelCount> channels{};

    bool any() const;
};

ImplausibleValues FindImplausible(const ReceivedValues& values);
ImplausibleValues FindImplausible(const BeaconFrame& frame);
// From values as an archive keeps them, in the order of its value columns: the RSSI, then the
// channels; an empty value is not suspect.
ImplausibleValues FindImplausible(std::span<const std::optional<double>> rssiThenChannels);

// Adds why values are empty ("QUO3: temp_pz, temp_mz not received", "QUO2: time not
// hexadecimal") and which are out of range ("QUO3: temp_px -397.606 outside -60..90 degC").
// A line that is missing as a whole is said elsewhere, and its values are not named again.
// `texts`, where given, are the frame's decoded texts, whose readings are named as they read.
void AppendValueProblems(std::string& problems, const BeaconFrame& frame,
                         const ReceivedValues& values, const BeaconTexts* texts = nullptr);

// A unit as machine outputs write it: plain ASCII ("degC" for "°C").
std::string_view AsciiUnit(std::string_view unit);

}  // namespace quorix
