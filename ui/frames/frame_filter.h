#pragma once

#include <QSqlQuery>
#include <QString>

#include <optional>

#include "frame_archive.h"

namespace quorix {

// The time a frame is placed at: the beacon's own stamp resolved to UTC, or when it came in.
enum class TimeBasis { Beacon, Received };

// The archive's column of a time basis.
inline QString TimeColumn(TimeBasis basis) {
    return basis == TimeBasis::Beacon
               ? QString::fromLatin1(kBeaconTimeColumn.data(),
                                     static_cast<qsizetype>(kBeaconTimeColumn.size()))
               : QStringLiteral("received_utc_ms");
}

// Which frames the frames window shows: placed (by the time basis) from and up to a time, from
// one kind of source; each bound left out takes all. Copied freely, to be queried on another
// thread.
struct FrameFilter {
    std::optional<qint64> fromUtcMs;
    std::optional<qint64> toUtcMs;
    QString sourceKind;  // empty: every source
    TimeBasis basis = TimeBasis::Received;

    QString timeColumn() const { return TimeColumn(basis); }

    // " WHERE ..." for a query of the frames table, with placeholders bind() fills in.
    QString clause() const {
        QString clause = QStringLiteral(" WHERE 1 = 1");
        clause += fromUtcMs ? QStringLiteral(" AND %1 >= :from").arg(timeColumn()) : QString();
        clause += toUtcMs ? QStringLiteral(" AND %1 <= :to").arg(timeColumn()) : QString();
        clause += sourceKind.isEmpty() ? QString() : QStringLiteral(" AND source_kind = :source");
        return clause;
    }
    void bind(QSqlQuery& query) const {
        if (fromUtcMs) {
            query.bindValue(QStringLiteral(":from"), *fromUtcMs);
        }
        if (toUtcMs) {
            query.bindValue(QStringLiteral(":to"), *toUtcMs);
        }
        if (!sourceKind.isEmpty()) {
            query.bindValue(QStringLiteral(":source"), sourceKind);
        }
    }
};

}  // namespace quorix
