/*
 * Builds the receiver log's row for one beacon frame. The decoded texts supply the beacon time and
 * the key values, and the frame's lines are kept as they arrived. Frame problems and value
 * problems are gathered into one string. The row's text joins the UTC receive time, the beacon
 * time and the key values, followed by the problems after a "!" when there are any.
 */
#include "frame_row.h"

#include <QDateTime>

#include <array>
#include <string_view>

#include "received_values.h"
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

// A value as the window shows it, with its unit; "not received" where its digits did not all
// come, and marked where it lies outside its plausible range.
QString ValueText(bool received, std::string_view text, std::string_view unit, bool suspect) {
    // A value that was not received drops its unit and its implausible mark.
    if (!received) {
        return kNotReceived;
    }
    return Text(text) + " " + Text(unit) + (suspect ? QStringLiteral(" (implausible)") : QString());
}

QString KeyValues(const BeaconTexts& texts, const ReceivedValues& received) {
    const ImplausibleValues suspect = FindImplausible(received);
    QStringList values;
    values << "RSSI " +
                  ValueText(received.rssiVolts.has_value(), texts.rssi, kRssiUnit, suspect.rssi);
    // Keys go in kKeyChannels' order, not table order; a key missing from the table adds nothing.
    for (const std::string_view key : kKeyChannels) {
        for (std::size_t i = 0; i < kChannelCount; ++i) {
            if (kChannels[i].key == key) {
                // simplified() also collapses inner runs of blanks, so a padded caption fits the
                // one-line row.
                const QString caption = Text(kChannels[i].caption).simplified();
                values << caption + " " +
                              ValueText(received.channels[i].has_value(), texts.channels[i],
                                        kChannels[i].unit, suspect.channels[i]);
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
    // The beacon's date and time come only from a decoded Quo2 line; otherwise the column reads
    // "not received".
    const QString beaconTime = texts.decoded[static_cast<std::size_t>(BeaconLine::Quo2)]
                                   ? Text(texts.date) + " " + Text(texts.time)
                                   : kNotReceived;
    const ReceivedValues values = ValuesReceived(frame);
    std::string problems = FrameProblems(frame);
    // Value problems are appended to the frame's own, reusing the texts already decoded.
    AppendValueProblems(problems, frame, values, &texts);
    row.problems = QString::fromStdString(problems);
    row.text =
        QString("%1 UTC   beacon %2   %3").arg(received, beaconTime, KeyValues(texts, values));
    if (!row.problems.isEmpty()) {
        row.text += "   ! " + row.problems;
    }
    return row;
}

}  // namespace quorix
