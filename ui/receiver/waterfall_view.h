#pragma once

#include <QImage>
#include <QWidget>

#include <optional>
#include <span>
#include <vector>

namespace quorix {

// The passband as an operator reads it: the latest spectrum on top, under it a waterfall of
// the last kHistoryRows rows (newest at the top), and a frequency axis in Hz. The tone the
// decoder follows is marked, and the other signals it keeps clear of; a click anywhere on it
// chooses a tone.
class WaterfallView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHistoryRows = 300;  // 30 s at ten rows a second

    explicit WaterfallView(QWidget* parent = nullptr);

    // Rows of power in dB, `binHz` apart from 0 Hz; a new band starts the history afresh.
    void setBand(double binHz, std::size_t bins);
    void addRow(std::span<const float> dB);
    void clear();
    void setFollowed(std::optional<double> toneHz, std::vector<double> otherSignalsHz);

    // Where a tone is drawn across the widget, and the tone drawn at a point.
    int xForHz(double hz) const;
    double hzForX(int x) const;
    // The waterfall's own area, under the spectrum and above the axis.
    QRect waterfallRect() const;
    QSize sizeHint() const override;

  signals:
    void toneChosen(double hz);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QRect spectrumRect() const;
    QRect axisRect() const;
    void followNoiseFloor(std::span<const float> dB);
    void paintWaterfall(QPainter& painter) const;
    void paintSpectrum(QPainter& painter) const;
    void paintAxis(QPainter& painter) const;
    void paintMarks(QPainter& painter) const;

    double binHz_ = 1;
    QImage history_;  // a ring of rows: newestRow_ is the latest
    int newestRow_ = 0;
    int rows_ = 0;  // rows received, up to kHistoryRows
    std::vector<float> spectrum_;
    double floorDb_ = 0;
    bool floorKnown_ = false;
    std::optional<double> followedHz_;
    std::vector<double> otherSignalsHz_;
    std::vector<QRgb> palette_;
};

}  // namespace quorix
