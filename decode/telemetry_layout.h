#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorix {

// The beacon sends three lines of hexadecimal characters.
enum class BeaconLine : std::size_t { Quo2 = 0, Quo3 = 1, Quo4 = 2 };

inline constexpr std::size_t kBeaconLineCount = 3;

struct BeaconLineFormat {
    std::string_view label;
    std::size_t characters;
};

inline constexpr std::array<BeaconLineFormat, kBeaconLineCount> kBeaconLines{{
    {"QUO2", 11},  // month, day, hour, minute, second, RSSI byte
    {"QUO3", 16},  // eight temperature bytes
    {"QUO4", 8},   // four voltage bytes
}};

// The labels share all but their last character ("QUO").
inline constexpr std::string_view kLabelStem =
    kBeaconLines[0].label.substr(0, kBeaconLines[0].label.size() - 1);

constexpr bool LabelsShareTheStem() {
    for (const BeaconLineFormat& line : kBeaconLines) {
        if (line.label.size() != kLabelStem.size() + 1 || !line.label.starts_with(kLabelStem)) {
            return false;
        }
    }
    return true;
}
static_assert(LabelsShareTheStem());

// The line whose label is the stem and this last character.
constexpr std::optional<BeaconLine> LineOfLabelEnd(char last) {
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        if (kBeaconLines[k].label.back() == last) {
            return static_cast<BeaconLine>(k);
        }
    }
    return std::nullopt;
}

// The line a word labels ("QUO3"), if it is a label.
constexpr std::optional<BeaconLine> LineOfLabel(std::string_view word) {
    return word.size() == kLabelStem.size() + 1 && word.starts_with(kLabelStem)
               ? LineOfLabelEnd(word.back())
               : std::nullopt;
}

// Colours are 0x00BBGGRR.
using Colour = std::uint32_t;
inline constexpr Colour kLightGrey = 0x00E0E0E0;
inline constexpr Colour kLightGreen = 0x00C0FFC0;
inline constexpr Colour kLightRed = 0x00C0C0FF;

// The RSSI text turns light red above this voltage, as rounded for display.
inline constexpr double kRssiThresholdVolts = 2.15;

inline double TemperatureCelsius(double n) {
    return (n * -2.4021422) + 214.94;
}
inline double BatteryVolts(double n) {
    return (n / 256) * 10;
}
inline double SupplyVolts(double n) {
    return ((n / 256) * 5) * 1.212766;
}
inline double RssiVolts(double n) {
    return (n * 5) / 256;
}

// One telemetry channel: a two-character hexadecimal field of a beacon line and the
// formula that turns the field's value into engineering units.
struct ChannelDefinition {
    std::string_view caption;  // 16 characters, padded with blanks
    std::string_view unit;
    BeaconLine line;
    std::size_t firstCharacter;  // counted from 0
    double (*reading)(double n);
    std::string_view key;  // short machine-readable name
};

inline constexpr std::size_t kChannelCount = 12;

inline constexpr std::array<ChannelDefinition, kChannelCount> kChannels{{
    {"Temp +X face    ", "°C", BeaconLine::Quo3, 0, TemperatureCelsius, "temp_px"},
    {"Temp -X face    ", "°C", BeaconLine::Quo3, 2, TemperatureCelsius, "temp_mx"},
    {"Temp +Y face    ", "°C", BeaconLine::Quo3, 4, TemperatureCelsius, "temp_py"},
    {"Temp -Y face    ", "°C", BeaconLine::Quo3, 6, TemperatureCelsius, "temp_my"},
    {"Temp +Z face    ", "°C", BeaconLine::Quo3, 8, TemperatureCelsius, "temp_pz"},
    {"Temp -Z face    ", "°C", BeaconLine::Quo3, 10, TemperatureCelsius, "temp_mz"},
    {"Temp Transceiver", "°C", BeaconLine::Quo3, 12, TemperatureCelsius, "temp_transceiver"},
    {"Temp Battery    ", "°C", BeaconLine::Quo3, 14, TemperatureCelsius, "temp_battery"},
    {"Prim. Battery   ", "V", BeaconLine::Quo4, 0, BatteryVolts, "v_prim_battery"},
    {"Sec. Battery    ", "V", BeaconLine::Quo4, 2, BatteryVolts, "v_sec_battery"},
    {"5 Volts         ", "V", BeaconLine::Quo4, 4, SupplyVolts, "v_5"},
    {"5.5 Volts       ", "V", BeaconLine::Quo4, 6, SupplyVolts, "v_5_5"},
}};

// The QUO2 line: month digit, then two characters each of day, hour, minute and second,
// then the RSSI byte.
struct Quo2Layout {
    static constexpr std::size_t month = 0;
    static constexpr std::size_t day = 1;
    static constexpr std::size_t hour = 3;
    static constexpr std::size_t minute = 5;
    static constexpr std::size_t second = 7;
    static constexpr std::size_t rssi = 9;
};

// The unit of the RSSI reading, the thirteenth unit caption.
inline constexpr std::size_t kRssiUnitIndex = 12;

}  // namespace quorix
