#pragma once

#include <QChartView>
#include <QPoint>

namespace quorix {

// A chart view for telemetry plots: the wheel zooms in and out about the pointer, a rectangle
// dragged with the left button zooms to it, dragging with the middle button (or the left with
// Ctrl held) pans, the arrow keys pan too, a double click shows the whole plot again; a point
// under the pointer tells its value and time. The plot can be saved as PNG or SVG.
class PlotView : public QChartView {
    Q_OBJECT
  public:
    explicit PlotView(QWidget* parent = nullptr);

    // Shows a new chart, deleting the one shown before.
    void showChart(QChart* chart);
    // Writes the plot as it is shown, as SVG for a name ending in .svg, else as PNG; empty,
    // or the reason it failed.
    QString saveTo(const QString& path);

  protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void tellPoint(const QPointF& hovered, bool state);

    bool panning_ = false;
    QPoint lastPan_;
};

}  // namespace quorix
