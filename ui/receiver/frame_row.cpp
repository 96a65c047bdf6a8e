#include "frame_row.h"

#include <QDateTime>

#include <array>
#include <string_view>

#include "telemetry_layout.h"

namespace quorix {
namespace {

// The channels an operator watches during a pass, by their keys.
constexpr std::array<std::string_view, 3> kKeyChannels{"temp_battery", "v_prim_battery",
                                                       "v_sec_battery"};
const QString kNotReceived = QStringLiteral("not received");

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString KeyValues(const BeaconTexts& texts) {
    QStringList values;
    values << "RSSI " + (texts.rssi.empty() ? kNotReceived : Text(texts.rssi) + " V");
    for (const std::string_view key : kKeyChannels) {
        for (std::size_t i = 0; i < kChannelCount; ++i) {
            if (kChannels[i].key == key) {
                const QString caption = Text(kChannels[i].caption).simplified();
                values << caption + " " +
                              (texts.channels[i].empty()
                                   ? kNotReceived
                                   : Text(texts.channels[i]) + " " + Text(kChannels[i].unit));
            }
        }
    }
    return values.join(QStringLiteral(", "));
}

}  // namespace

FrameRow MakeFrameRow(const BeaconFrame& frame, qint64 receivedUtcMs) {
    BeaconTexts texts;
    DecodeFrame(frame, texts);
    FrameRow row;
    for (const ReceivedLine& line : frame.lines) {
        row.lines << (line.present ? QString::fromStdString(line.text) : QString());
    }
    const QString received =
        QDateTime::fromMSecsSinceEpoch(receivedUtcMs, Qt::UTC).toString("HH:mm:ss");
    const QString beaconTime = texts.decoded[static_cast<std::size_t>(BeaconLine::Quo2)]
                                   ? Text(texts.date) + " " + Text(texts.time)
                                   : kNotReceived;
    row.problems = QString::fromStdString(FrameProblems(frame));
    row.text = QString("%1 UTC   beacon %2   %3").arg(received, beaconTime, KeyValues(texts));
    if (!row.problems.isEmpty()) {
        row.text += "   ! " + row.problems;
    }
    return row;
}

}  // namespace quorix
