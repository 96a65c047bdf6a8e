#include "telemetry_values.h"

namespace quorix_layout_fallback {

// Until the telemetry layout names the RSSI's plausible range, its receiver's supply rail.
inline constexpr struct {
    double lowest;
    double highest;
} kRssiPlausible{0, 3.3};

}  // namespace quorix_layout_fallback

namespace quorix {
namespace {

// The layout's own quorix::kRssiPlausible, where it has one, hides the fallback above.
namespace lookup {
using namespace quorix_layout_fallback;
constexpr ValueRange kRssiRange{kRssiPlausible.lowest, kRssiPlausible.highest};
}  // namespace lookup

template <typename Channel>
constexpr bool kHasPlausibleRange = requires(Channel channel) {
    channel.plausible.lowest;
};

template <typename Channel>
std::optional<ValueRange> ChannelRange(const Channel& channel) {
    if constexpr (kHasPlausibleRange<Channel>) {
        return ValueRange{channel.plausible.lowest, channel.plausible.highest};
    } else {
        (void)channel;
        return std::nullopt;
    }
}

QString FromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString ValueCaption(std::size_t value) {
    return value == 0 ? QStringLiteral("RSSI") : FromView(kChannels[value - 1].caption).trimmed();
}

QString ValueUnit(std::size_t value) {
    return value == 0 ? QStringLiteral("V") : FromView(kChannels[value - 1].unit);
}

QString ValueHeading(std::size_t value) {
    return ValueCaption(value) + " (" + ValueUnit(value) + ")";
}

std::optional<ValueRange> PlausibleRangeOf(std::size_t value) {
    return value == 0 ? std::optional<ValueRange>(lookup::kRssiRange)
                      : ChannelRange(kChannels[value - 1]);
}

bool IsSuspect(std::size_t value, double reading) {
    const std::optional<ValueRange> range = PlausibleRangeOf(value);
    return range && (reading < range->lowest || reading > range->highest);
}

QString SuspectReason(std::size_t value, double reading) {
    if (!IsSuspect(value, reading)) {
        return {};
    }
    const std::optional<ValueRange> range = PlausibleRangeOf(value);
    return QStringLiteral("%1 %2 is outside the plausible %3 to %4 %2")
        .arg(QString::number(reading, 'f', 3), ValueUnit(value), QString::number(range->lowest),
             QString::number(range->highest));
}

}  // namespace quorix
