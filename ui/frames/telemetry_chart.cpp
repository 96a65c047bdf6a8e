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
constexpr qreal kSuspectMarkerSize = 9;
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

// The value axis of a unit, made the first time it is asked for.
class UnitAxes {
  public:
    explicit UnitAxes(QChart* chart) : chart_(chart) {}
    QValueAxis* of(const QString& unit) {
        QValueAxis*& axis = axes_[unit];
        if (axis == nullptr) {
            axis = new QValueAxis(chart_);
            axis->setTitleText(unit);
            chart_->addAxis(axis, axes_.size() == 1 ? Qt::AlignLeft : Qt::AlignRight);
        }
        return axis;
    }

  private:
    QChart* chart_;
    std::map<QString, QValueAxis*> axes_;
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
        series->setPointsVisible(true);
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
    std::map<QString, QScatterSeries*> suspects;
    double earliest = 0;
    double latest = 0;
    bool any = false;
    for (std::size_t c = 0; c < plot.channels.size(); ++c) {
        const auto value = static_cast<std::size_t>(plot.channels[c]);
        const QString unit = ValueUnit(value);
        AddChannel(chart, plot.points[c], value, time, axes.of(unit));
        for (const QPointF& point : plot.points[c]) {
            earliest = any ? std::min(earliest, point.x()) : point.x();
            latest = any ? std::max(latest, point.x()) : point.x();
            any = true;
            if (SuspectReason(value, point.y()).isEmpty()) {
                continue;
            }
            QScatterSeries*& marks = suspects[unit];
            if (marks == nullptr) {
                marks = new QScatterSeries(chart);
                marks->setName("Outside the plausible range (" + unit + ")");
                marks->setColor(kSuspectColour);
                marks->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
                marks->setMarkerSize(kSuspectMarkerSize);
            }
            marks->append(point);
        }
    }
    for (const auto& [unit, marks] : suspects) {
        Attach(chart, marks, time, axes.of(unit));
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
