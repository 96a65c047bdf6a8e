#pragma once

#include <QSqlQuery>
#include <QString>

#include <optional>

namespace quorix {

// Which frames the frames window shows: received (UTC) from and up to a time, from one kind of
// source; each bound left out takes all. Copied freely, to be queried on another thread.
struct FrameFilter {
    std::optional<qint64> fromUtcMs;
    std::optional<qint64> toUtcMs;
    QString sourceKind;  // empty: every source

    // " WHERE ..." for a query of the frames table, with placeholders bind() fills in.
    QString clause() const {
        QString clause = QStringLiteral(" WHERE 1 = 1");
        clause += fromUtcMs ? QStringLiteral(" AND received_utc_ms >= :from") : QString();
        clause += toUtcMs ? QStringLiteral(" AND received_utc_ms <= :to") : QString();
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
