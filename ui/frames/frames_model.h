#pragma once

#include <QSqlQueryModel>

#include <cstddef>

#include "telemetry_values.h"

namespace quorix {

// The frames table's columns, in the query's order.
namespace frames_column {
enum : int {
    kId,
    kBeaconTime,
    kReceived,
    kSource,
    kName,
    kLine,
    kFirstValue,  // the RSSI, then the twelve channels
    kCopies = kFirstValue + static_cast<int>(kValueCount),
    kSnr,
    kProblems,
    kQuo2,
    kQuo3,
    kQuo4,
    kCount
};
}  // namespace frames_column

// The archive's frames as a table that reads like telemetry: times in UTC, values with their
// units in the headings and three decimals, a value outside its plausible range or not received
// marked by its background and explained in its tooltip. Read a page at a time.
class FramesModel : public QSqlQueryModel {
  public:
    using QSqlQueryModel::QSqlQueryModel;

    // The query's column list; `beaconTime` is the column of the beacon's own time, or "NULL"
    // where the archive has none.
    static QString selectedColumns(const QString& beaconTime);
    // Names the columns after the query is set.
    void setHeadings();
    // The archive's id of a row.
    qint64 frameId(int row) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  private:
    QVariant valueData(const QModelIndex& index, std::size_t value, int role) const;
};

}  // namespace quorix
