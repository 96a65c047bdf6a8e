#pragma once

#include <QList>
#include <QPointF>
#include <QString>

#include <vector>

class QChart;
class QDateTimeAxis;

namespace quorix {

struct ChannelPoints;

// The date-time format of a time axis spanning `spanMs`: fine enough that its ticks differ,
// from seconds (with milliseconds) to months.
QString TimeAxisFormat(double spanMs);

// Splits a channel's points, oldest first, where frames are missing: wherever two points lie
// much farther apart than points usually do (several times the median step), so that no line
// is drawn across the gap.
std::vector<QList<QPointF>> SplitAtGaps(const QList<QPointF>& points);

// The property of a chart's series of suspect values that holds each point's own value (a
// QVariantList), where the point is pinned to its axis's edge.
inline constexpr char kTrueValues[] = "quorixTrueValues";
// Its other property: the unit of its values.
inline constexpr char kSuspectUnit[] = "quorixSuspectUnit";

// The chart of a plot: time along the bottom (its ticks named to suit the span, also when
// zoomed), one value axis per unit (°C on the left, V on the right), each channel a line with
// point markers (where they stay apart) broken at gaps, and the values outside their plausible
// range marked in red apart from the lines, at the axis's edge where they lie beyond it.
QChart* BuildTelemetryChart(const ChannelPoints& plot);

// Keeps a time axis's tick format suited to its range.
void FollowTimeFormat(QDateTimeAxis* axis);

}  // namespace quorix
