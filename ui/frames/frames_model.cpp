/*
 * Turns the archive's frames query into a table model. selectedColumns builds the column list in
 * the order of frames_column, setHeadings names those columns once a query is set, and data
 * reformats each cell by its column. Times show as UTC text and the SNR with one decimal. The
 * value columns go to valueData, which gives three decimals, right alignment, a grey or red
 * background for a missing or suspect reading, and a tooltip that joins the reason with the
 * frame's problems.
 */
#include "frames_model.h"

#include <QColor>
#include <QDateTime>

#include <array>

#include "frame_archive.h"
#include "telemetry_values.h"

namespace quorix {
namespace {

using namespace frames_column;

// Headings of kId up to kLine, indexed by column; kFirstValue is six, so there are six of them.
constexpr std::array<const char*, kFirstValue> kPlainHeadings{
    "id", "Beacon time (UTC)", "Received (UTC)", "Source", "File", "Line"};
// Headings from kCopies to the end, indexed by column minus kCopies; kCount - kCopies counts the
// same six.
constexpr std::array<const char*, kCount - kCopies> kTrailingHeadings{
    "Copies", "SNR (dB)", "Problems", "QUO2", "QUO3", "QUO4"};

const QColor kSuspectBackground(255, 200, 200);
const QColor kMissingBackground(235, 235, 235);

// A null time gives empty text, as for the beacon time that an archive without one selects as
// NULL.
QString TimeText(const QVariant& utcMs) {
    return utcMs.isNull() ? QString()
                          : QDateTime::fromMSecsSinceEpoch(utcMs.toLongLong(), Qt::UTC)
                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString NumberText(const QVariant& value, int decimals) {
    return value.isNull() ? QString() : QString::number(value.toDouble(), 'f', decimals);
}

}  // namespace

// The order must match frames_column: six leading columns, then each of ArchiveValueColumns in
// turn, then six trailing ones, because data() finds cells by these positions.
QString FramesModel::selectedColumns(const QString& beaconTime) {
    QString columns = "id, " + beaconTime + ", received_utc_ms, source_kind, source, source_line";
    for (const std::string_view column : ArchiveValueColumns()) {
        columns += ", " + QString::fromLatin1(column.data(), static_cast<qsizetype>(column.size()));
    }
    return columns + ", copies, snr_db, problems, quo2, quo3, quo4";
}

// Picks the heading by the column's range; for example, column kFirstValue + 2 takes
// ValueHeading(2).
void FramesModel::setHeadings() {
    for (int c = 0; c < kCount; ++c) {
        QString heading;
        if (c < kFirstValue) {
            heading = QString::fromLatin1(kPlainHeadings[static_cast<std::size_t>(c)]);
        } else if (c < kCopies) {
            heading = ValueHeading(static_cast<std::size_t>(c - kFirstValue));
        } else {
            heading = QString::fromLatin1(kTrailingHeadings[static_cast<std::size_t>(c - kCopies)]);
        }
        setHeaderData(c, Qt::Horizontal, heading);
    }
}

// Goes to the base model directly, so the raw id comes back and not data()'s display text.
qint64 FramesModel::frameId(int row) const {
    return QSqlQueryModel::data(index(row, kId)).toLongLong();
}

QVariant FramesModel::data(const QModelIndex& index, int role) const {
    const int column = index.column();
    // Value columns are answered wholly by valueData, for every role.
    if (column >= kFirstValue && column < kCopies) {
        return valueData(index, static_cast<std::size_t>(column - kFirstValue), role);
    }
    const QVariant value = QSqlQueryModel::data(index, Qt::DisplayRole);
    if (role == Qt::ToolTipRole && column == kProblems) {
        return value;
    }
    // Roles other than display keep the base model's answer; only the display text is reformatted
    // below.
    if (role != Qt::DisplayRole) {
        return QSqlQueryModel::data(index, role);
    }
    switch (column) {
        case kBeaconTime:
        case kReceived:
            return TimeText(value);
        case kSnr:
            return NumberText(value, 1);
        default:
            return value;
    }
}

QVariant FramesModel::valueData(const QModelIndex& index, std::size_t value, int role) const {
    // The raw reading, null where the frame carries no value for this channel.
    const QVariant reading = QSqlQueryModel::data(index, Qt::DisplayRole);
    switch (role) {
        case Qt::DisplayRole:
            return NumberText(reading, 3);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::BackgroundRole:
            if (reading.isNull()) {
                return kMissingBackground;
            }
            return IsSuspect(value, reading.toDouble()) ? QVariant(kSuspectBackground) : QVariant();
        case Qt::ToolTipRole: {
            const QString problems =
                QSqlQueryModel::data(index.siblingAtColumn(kProblems)).toString();
            const QString reason = reading.isNull() ? ValueCaption(value) + " not received"
                                                    : SuspectReason(value, reading.toDouble());
            // No tooltip where the reading is present and SuspectReason gives no text.
            if (reason.isEmpty()) {
                return QVariant();
            }
            return problems.isEmpty() ? reason : reason + "\n" + problems;
        }
        default:
            return QVariant();
    }
}

}  // namespace quorix
