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

// The readings a healthy spacecraft can give, in engineering units, both ends included. A
// reading outside is kept, but marked as suspect: a bit flipped on the air, or a sensor gone.
struct PlausibleRange {
    double lowest;
    double highest;
};

// One telemetry channel: a two-character hexadecimal field of a beacon line and the
// formula that turns the field's value into engineering units.
struct ChannelDefinition {
    std::string_view caption;  // 16 characters, padded with blanks
    std::string_view unit;
    BeaconLine line;
    std::size_t firstCharacter;  // counted from 0
    double (*reading)(double n);
    std::string_view key;  // short machine-readable name
    PlausibleRange plausible;
};

// The ranges follow the usual thermal and power design ranges of small satellites in low Earth
// orbit: outer faces swing between about -60 and +90 degC from eclipse to full sun; a
// transceiver is qualified for -30..+70 degC; a lithium battery is kept within -20..+50 degC.
// A battery line lies between a deeply discharged single cell (3.0 V) and a fully charged
// two-cell lithium pack (8.4 V) with some margin; a regulated line stays within 20 % of its
// nominal voltage, beyond which the loads on it would have shut down.
inline constexpr PlausibleRange kFaceCelsius{-60, 90};
inline constexpr PlausibleRange kTransceiverCelsius{-30, 70};
inline constexpr PlausibleRange kBatteryCelsius{-20, 50};
inline constexpr PlausibleRange kBatteryVolts{3.0, 9.0};
inline constexpr PlausibleRange kFiveVolts{4.0, 6.0};
inline constexpr PlausibleRange kFiveAndAHalfVolts{4.4, 6.6};
// The RSSI: a receiver's analogue signal-strength output stays below its 3.3 V supply rail; a
// reading near the top of the 5 V scale is a flipped bit, not a signal.
inline constexpr PlausibleRange kRssiPlausible{0, 3.3};

inline constexpr std::size_t kChannelCount = 12;

inline constexpr std::array<ChannelDefinition, kChannelCount> kChannels{{
    {"Temp +X face    ", "°C", BeaconLine::Quo3, 0, TemperatureCelsius, "temp_px", kFaceCelsius},
    {"Temp -X face    ", "°C", BeaconLine::Quo3, 2, TemperatureCelsius, "temp_mx", kFaceCelsius},
    {"Temp +Y face    ", "°C", BeaconLine::Quo3, 4, TemperatureCelsius, "temp_py", kFaceCelsius},
    {"Temp -Y face    ", "°C", BeaconLine::Quo3, 6, TemperatureCelsius, "temp_my", kFaceCelsius},
    {"Temp +Z face    ", "°C", BeaconLine::Quo3, 8, TemperatureCelsius, "temp_pz", kFaceCelsius},
    {"Temp -Z face    ", "°C", BeaconLine::Quo3, 10, TemperatureCelsius, "temp_mz", kFaceCelsius},
    {"Temp Transceiver", "°C", BeaconLine::Quo3, 12, TemperatureCelsius, "temp_transceiver",
     kTransceiverCelsius},
    {"Temp Battery    ", "°C", BeaconLine::Quo3, 14, TemperatureCelsius, "temp_battery",
     kBatteryCelsius},
    {"Prim. Battery   ", "V", BeaconLine::Quo4, 0, BatteryVolts, "v_prim_battery", kBatteryVolts},
    {"Sec. Battery    ", "V", BeaconLine::Quo4, 2, BatteryVolts, "v_sec_battery", kBatteryVolts},
    {"5 Volts         ", "V", BeaconLine::Quo4, 4, SupplyVolts, "v_5", kFiveVolts},
    {"5.5 Volts       ", "V", BeaconLine::Quo4, 6, SupplyVolts, "v_5_5", kFiveAndAHalfVolts},
}};

// Whether a reading lies within the range, both ends included.
constexpr bool IsPlausible(const PlausibleRange& range, double value) {
    return value >= range.lowest && value <= range.highest;
}
constexpr bool IsPlausible(const ChannelDefinition& channel, double value) {
    return IsPlausible(channel.plausible, value);
}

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
inline constexpr std::string_view kRssiUnit = "V";

}  // namespace quorix
