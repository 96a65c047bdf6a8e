#include "telemetry_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <map>

#include "channel_plotter.h"
#include "telemetry_values.h"

namespace quorix {
namespace {

constexpr double kSecondMs = 1000;
constexpr double kDayMs = 86'400'000;

struct TimeFormat {
    double widestSpanMs;
    const char* format;
};

// With about five ticks across the span, each format names every tick differently.
constexpr std::array<TimeFormat, 5> kTimeFormats{{
    {10 * kSecondMs, "hh:mm:ss.zzz"},
    {10 * 60 * kSecondMs, "hh:mm:ss"},
    {7 * kDayMs, "MM-dd hh:mm"},
    {200 * kDayMs, "yyyy-MM-dd"},
    {1e300, "yyyy-MM"},
}};

constexpr int kTimeTicks = 6;
// Two points farther apart than this many median steps have frames missing between them.
constexpr double kGapSteps = 5;
constexpr qreal kMarkerSize = 5;
// A channel of more points than this is drawn as a line alone: its markers would run together
// into one, and drawing them would hold up the window.
constexpr qsizetype kMostMarkedPoints = 600;
constexpr qreal kSuspectMarkerSize = 9;
constexpr std::size_t kMostSuspectMarks = 200;  // a unit's marks, at most
const QColor kSuspectColour(220, 0, 0);

double MedianStep(const QList<QPointF>& points) {
    std::vector<double> steps;
    steps.reserve(static_cast<std::size_t>(points.size()));
    for (qsizetype i = 1; i < points.size(); ++i) {
        steps.push_back(points[i].x() - points[i - 1].x());
    }
    if (steps.empty()) {
        return 0;
    }
    auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

// The value axis of a unit, made the first time it is asked for, spanning every value of it.
class UnitAxes {
  public:
    explicit UnitAxes(QChart* chart) : chart_(chart) {}
    QValueAxis* of(const QString& unit) {
        Axis& axis = axes_[unit];
        if (axis.axis == nullptr) {
            axis.axis = new QValueAxis(chart_);
            axis.axis->setTitleText(unit);
            chart_->addAxis(axis.axis, axes_.size() == 1 ? Qt::AlignLeft : Qt::AlignRight);
        }
        return axis.axis;
    }
    bool spans(const QString& unit) const {
        const auto axis = axes_.find(unit);
        return axis != axes_.end() && axis->second.any;
    }
    void include(const QString& unit, double value) {
        Axis& axis = axes_[unit];
        axis.lowest = axis.any ? std::min(axis.lowest, value) : value;
        axis.highest = axis.any ? std::max(axis.highest, value) : value;
        axis.any = true;
    }
    // Each axis a little wider than its values, on round numbers.
    void fit() {
        for (auto& [unit, axis] : axes_) {
            if (!axis.any) {
                continue;
            }
            const double margin = std::max((axis.highest - axis.lowest) * 0.05, 0.5);
            axis.axis->setRange(axis.lowest - margin, axis.highest + margin);
            axis.axis->applyNiceNumbers();
        }
    }

  private:
    struct Axis {
        QValueAxis* axis = nullptr;
        double lowest = 0;
        double highest = 0;
        bool any = false;
    };
    QChart* chart_;
    std::map<QString, Axis> axes_;
};

void Attach(QChart* chart, QXYSeries* series, QDateTimeAxis* time, QValueAxis* values) {
    chart->addSeries(series);
    series->attachAxis(time);
    series->attachAxis(values);
}

// A channel's line, one series a stretch without gaps; the legend names the first alone.
void AddChannel(QChart* chart, const QList<QPointF>& points, std::size_t value, QDateTimeAxis* time,
                QValueAxis* values) {
    QColor colour;
    bool first = true;
    for (const QList<QPointF>& stretch : SplitAtGaps(points)) {
        auto* series = new QLineSeries(chart);
        series->setName(ValueHeading(value));
        series->setPointsVisible(points.size() <= kMostMarkedPoints);
        series->setMarkerSize(kMarkerSize);
        series->setProperty("quorixValue", static_cast<qulonglong>(value));
        series->replace(stretch);
        Attach(chart, series, time, values);
        if (first) {
            colour = series->color();
            first = false;
        } else {
            series->setColor(colour);
            for (QLegendMarker* marker : chart->legend()->markers(series)) {
                marker->setVisible(false);
            }
        }
    }
}

// The values outside their plausible range, in red, oldest first; they bend no line and no
// axis. Where a unit has no plausible value at all, its axis spans these.
void AddSuspects(QChart* chart, std::vector<QPointF>& points, const QString& unit,
                 QDateTimeAxis* time, UnitAxes& axes) {
    std::sort(points.begin(), points.end(),
              [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    auto* marks = new QScatterSeries(chart);
    marks->setName("Outside the plausible range (" + unit + ")");
    marks->setColor(kSuspectColour);
    marks->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    marks->setMarkerSize(kSuspectMarkerSize);
    marks->setProperty(kSuspectUnit, unit);
    // Each mark is an item of its own to Qt Charts: a channel that is off throughout shows
    // enough of them to tell, not thousands.
    const std::size_t step = points.size() / kMostSuspectMarks + 1;
    QList<QPointF> shown;
    for (std::size_t i = 0; i < points.size(); i += step) {
        shown.append(points[i]);
    }
    marks->replace(shown);
    if (!axes.spans(unit)) {
        for (const QPointF& point : points) {
            axes.include(unit, point.y());
        }
    }
    Attach(chart, marks, time, axes.of(unit));
}

// A value far outside its axis is drawn at the axis's edge; its tooltip tells the value itself.
void PinToAxis(QAbstractSeries* series) {
    auto* marks = qobject_cast<QScatterSeries*>(series);
    if (marks == nullptr || !marks->property(kSuspectUnit).isValid()) {
        return;
    }
    const auto* axis = qobject_cast<QValueAxis*>(marks->attachedAxes().value(1));
    QVariantList values;
    QList<QPointF> pinned;
    for (const QPointF& point : marks->points()) {
        values.append(point.y());
        pinned.append(QPointF(point.x(), std::clamp(point.y(), axis->min(), axis->max())));
    }
    marks->setProperty(kTrueValues, values);
    marks->replace(pinned);
}

}  // namespace

QString TimeAxisFormat(double spanMs) {
    for (const TimeFormat& format : kTimeFormats) {
        if (spanMs <= format.widestSpanMs) {
            return QString::fromLatin1(format.format);
        }
    }
    return QString::fromLatin1(kTimeFormats.back().format);
}

std::vector<QList<QPointF>> SplitAtGaps(const QList<QPointF>& points) {
    std::vector<QList<QPointF>> stretches(1);
    const double widestStep = kGapSteps * MedianStep(points);
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0 && points[i].x() - points[i - 1].x() > widestStep) {
            stretches.emplace_back();
        }
        stretches.back().append(points[i]);
    }
    return stretches;
}

void FollowTimeFormat(QDateTimeAxis* axis) {
    const auto suit = [axis](const QDateTime& from, const QDateTime& to) {
        axis->setFormat(TimeAxisFormat(static_cast<double>(from.msecsTo(to))));
    };
    QObject::connect(axis, &QDateTimeAxis::rangeChanged, axis, suit);
    suit(axis->min(), axis->max());
}

QChart* BuildTelemetryChart(const ChannelPoints& plot) {
    auto* chart = new QChart();
    auto* time = new QDateTimeAxis(chart);
    time->setTickCount(kTimeTicks);
    const bool utc = QDateTime::currentDateTime().offsetFromUtc() == 0;
    time->setTitleText(QString(plot.basis == TimeBasis::Beacon ? "Beacon time" : "Received") +
                       (utc ? " (UTC)" : " (local time)"));
    chart->addAxis(time, Qt::AlignBottom);
    UnitAxes axes(chart);
    std::map<QString, std::vector<QPointF>> suspects;
    double earliest = 0;
    double latest = 0;
    bool any = false;
    for (std::size_t c = 0; c < plot.channels.size(); ++c) {
        const auto value = static_cast<std::size_t>(plot.channels[c]);
        const QString unit = ValueUnit(value);
        QList<QPointF> plausible;
        for (const QPointF& point : plot.points[c]) {
            earliest = any ? std::min(earliest, point.x()) : point.x();
            latest = any ? std::max(latest, point.x()) : point.x();
            any = true;
            if (!IsSuspect(value, point.y())) {
                plausible.append(point);
                axes.include(unit, point.y());
            } else {
                suspects[unit].push_back(point);
            }
        }
        AddChannel(chart, plausible, value, time, axes.of(unit));
    }
    for (auto& [unit, points] : suspects) {
        AddSuspects(chart, points, unit, time, axes);
    }
    axes.fit();
    for (QAbstractSeries* series : chart->series()) {
        PinToAxis(series);
    }
    if (any) {
        // A single instant gets a minute around it, so that its axis has a span to show.
        const double margin = std::max((latest - earliest) * 0.02, latest == earliest ? 30e3 : 0);
        time->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(earliest - margin)),
                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(latest + margin)));
    }
    FollowTimeFormat(time);
    return chart;
}

}  // namespace quorix
