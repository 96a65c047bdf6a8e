/*
 * Shows telemetry charts in a QChartView with its own navigation. The wheel zooms about the
 * cursor, a middle or Ctrl+left drag pans, arrow keys pan, and a double click or Home resets the
 * zoom, while a plain left drag keeps the base class's rubber-band zoom. showChart swaps in each
 * new chart and connects every XY series' hover to tellPoint, which shows the nearest point's
 * series, value, unit and UTC time. saveTo writes the view as SVG or PNG.
 */
#include "plot_view.h"

#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgGenerator>
#include <QToolTip>
#include <QWheelEvent>
#include <QXYSeries>

#include <algorithm>

#include "telemetry_chart.h"
#include "telemetry_values.h"

namespace quorix {
namespace {

// One step in keeps 80% of the span; one step out widens it by 1 / 0.8, to 125%.
constexpr qreal kWheelZoomIn = 0.8;  // the span kept at one step of the wheel
// The distance an arrow key scrolls.
constexpr int kKeyPanPixels = 40;

// The data point of a series nearest in time to a position on it.
std::optional<QPointF> NearestPoint(const QXYSeries* series, qreal x) {
    const QList<QPointF> points = series->points();
    if (points.isEmpty()) {
        return std::nullopt;
    }
    // lower_bound needs the points in ascending time. For example, with points at 10 and 20 and x
    // = 14, after is 20, and 14 − 10 < 20 − 14 picks 10.
    auto after =
        std::lower_bound(points.begin(), points.end(), x,
                         [](const QPointF& point, qreal time) { return point.x() < time; });
    // Past the last point, the last point is nearest.
    if (after == points.end()) {
        return points.back();
    }
    // On a tie, the later point wins.
    if (after != points.begin() && x - std::prev(after)->x() < after->x() - x) {
        return *std::prev(after);
    }
    return *after;
}

}  // namespace

// Starts with an empty chart, so chart() is never null before the first showChart.
PlotView::PlotView(QWidget* parent) : QChartView(new QChart(), parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
    setFocusPolicy(Qt::StrongFocus);
}

void PlotView::showChart(QChart* chart) {
    QChart* old = this->chart();
    // The view releases its old chart without deleting it, so it is deleted here, once the new
    // chart is set.
    setChart(chart);
    delete old;
    for (QAbstractSeries* series : chart->series()) {
        if (auto* xy = qobject_cast<QXYSeries*>(series)) {
            connect(xy, &QXYSeries::hovered, this,
                    [this](const QPointF& point, bool state) { tellPoint(point, state); });
        }
    }
}

void PlotView::tellPoint(const QPointF& hovered, bool state) {
    // The series that emitted hovered; the hovered point itself may lie between data points, hence
    // NearestPoint.
    const auto* series = qobject_cast<QXYSeries*>(sender());
    if (!state || series == nullptr) {
        QToolTip::hideText();
        return;
    }
    const std::optional<QPointF> point = NearestPoint(series, hovered.x());
    if (!point) {
        return;
    }
    const QVariant value = series->property("quorixValue");
    // The unit comes from the quorixValue property where the series has one, otherwise from its
    // kSuspectUnit property.
    const QString unit = value.isValid() ? ValueUnit(value.toULongLong())
                                         : series->property(kSuspectUnit).toString();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point->x()), Qt::UTC);
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("%1\n%2 %3\n%4 UTC")
                           .arg(series->name(), QString::number(point->y(), 'f', 3), unit,
                                time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))),
                       this);
}

void PlotView::wheelEvent(QWheelEvent* event) {
    const QRectF area = chart()->plotArea();
    // A wheel turned away from the user zooms in.
    const qreal factor = event->angleDelta().y() > 0 ? kWheelZoomIn : 1 / kWheelZoomIn;
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    // A cursor outside the plot area zooms about the nearest edge.
    const qreal x = std::clamp(at.x(), area.left(), area.right());
    const qreal y = std::clamp(at.y(), area.top(), area.bottom());
    // Scales the area about the cursor so the point under it stays put. For example, with left
    // 100, width 400, cursor at 300 and factor 0.8, the new left is 300 − 200 × 0.8 = 140 and the
    // width 320, and the cursor stays at the middle.
    chart()->zoomIn(QRectF(x - (x - area.left()) * factor, y - (y - area.top()) * factor,
                           area.width() * factor, area.height() * factor));
    event->accept();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    const bool pan =
        event->button() == Qt::MiddleButton ||
        (event->button() == Qt::LeftButton && event->modifiers() & Qt::ControlModifier);
    if (pan) {
        panning_ = true;
        lastPan_ = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    if (panning_) {
        const QPoint at = event->position().toPoint();
        const QPoint moved = at - lastPan_;
        // Scrolls by the pixels moved since the last event, then remembers the new position.
        chart()->scroll(-moved.x(), moved.y());
        lastPan_ = at;
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (panning_) {
        panning_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept();  // not the rubber band's zoom out: the menu-less right button does nothing
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event) {
    chart()->zoomReset();
    event->accept();
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            chart()->scroll(-kKeyPanPixels, 0);
            break;
        case Qt::Key_Right:
            chart()->scroll(kKeyPanPixels, 0);
            break;
        case Qt::Key_Up:
            chart()->scroll(0, kKeyPanPixels);
            break;
        case Qt::Key_Down:
            chart()->scroll(0, -kKeyPanPixels);
            break;
        case Qt::Key_Home:
            chart()->zoomReset();
            break;
        default:
            QChartView::keyPressEvent(event);
            return;
    }
    event->accept();
}

QString PlotView::saveTo(const QString& path) {
    // The suffix is compared without case; any other name, such as one ending in .jpg, is still
    // written as PNG.
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(path);
        // The view's own size and rectangle, so the drawing matches what is on screen.
        svg.setSize(size());
        svg.setViewBox(rect());
        svg.setTitle(QStringLiteral("Telemetry"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            return QStringLiteral("%1 cannot be written").arg(path);
        }
        render(&painter);
        return painter.end() ? QString() : QStringLiteral("%1 cannot be written").arg(path);
    }
    return grab().save(path, "PNG") ? QString() : QStringLiteral("%1 cannot be written").arg(path);
}

}  // namespace quorix
