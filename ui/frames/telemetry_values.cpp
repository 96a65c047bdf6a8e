/*
 * Maps a value index to its caption, unit and plausible range: index 0 is the RSSI, in volts with
 * its own range, and each later index n reads entry n − 1 of the channel table. The suspect test
 * and its tooltip reason both go through the same range lookup, so the reason is empty exactly
 * when the value is not suspect.
 */
#include "telemetry_values.h"

namespace quorix {
namespace {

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

const PlausibleRange& PlausibleRangeOf(std::size_t value) {
    return value == 0 ? kRssiPlausible : kChannels[value - 1].plausible;
}

bool IsSuspect(std::size_t value, double reading) {
    return !IsPlausible(PlausibleRangeOf(value), reading);
}

QString SuspectReason(std::size_t value, double reading) {
    if (!IsSuspect(value, reading)) {
        return {};
    }
    const PlausibleRange& range = PlausibleRangeOf(value);
    // %2 appears twice, so the unit follows both the reading and the range.
    return QStringLiteral("%1 %2 is outside the plausible %3 to %4 %2")
        .arg(QString::number(reading, 'f', 3), ValueUnit(value), QString::number(range.lowest),
             QString::number(range.highest));
}

}  // namespace quorix
