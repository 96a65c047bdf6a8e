/*
 * Paints a waterfall of spectrum rows, with a smoothed spectrum line above it and a frequency axis
 * below, and turns left clicks into a chosen tone. setBand sizes a ring image of kHistoryRows rows
 * with one pixel column per bin. addRow writes each row's colours into the ring and tracks a
 * slowly moving noise floor, so that the colours start a few dB below it. paintEvent draws the
 * ring with the newest row on top, then the spectrum, the axis and the marks set by setFollowed.
 * Frequency maps linearly, from 0 at the left edge to the top bin's frequency at the right.
 */
#include "waterfall_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorix {
namespace {

constexpr int kSpectrumHeight = 70;
constexpr int kAxisHeight = 20;
// The colours span this many dB from a little below the noise floor: weak traces show, strong
// ones do not drown the rest.
constexpr double kBelowFloorDb = 5;
constexpr double kShownRangeDb = 45;
constexpr double kFloorFollowing = 0.1;  // of each new row's median, a smooth floor
constexpr float kSpectrumSmoothing = 0.5F;
constexpr int kMajorTickHz = 500;
constexpr int kMinorTickHz = 100;
constexpr double kLowestToneHz = 200;  // as the decoder searches
constexpr double kHighestToneHz = 3000;
constexpr int kMarkSize = 6;
const QColor kFollowedColour(255, 140, 0);
const QColor kOtherSignalColour(170, 170, 170);
const QColor kBackground(16, 16, 32);

// Dark blue through cyan and yellow to white, as waterfalls commonly are.
std::vector<QRgb> WaterfallPalette() {
    const std::array<QColor, 5> stops{QColor(0, 0, 32), QColor(0, 60, 160), QColor(0, 200, 220),
                                      QColor(250, 230, 0), QColor(255, 255, 255)};
    std::vector<QRgb> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Each of the 256 entries lies between two of the five stops: i = 128 gives at ≈ 2.008, so
        // low is 2 and share is 0.008, which is almost pure cyan.
        const double at = static_cast<double>(i) / 255 * (stops.size() - 1);
        // i = 255 gives at = 4; low is held at 3 so that low + 1 stays inside the stops, and a
        // share of 1 then gives white.
        const auto low = std::min(static_cast<std::size_t>(at), stops.size() - 2);
        const double share = at - static_cast<double>(low);
        const auto mix = [share](int a, int b) {
            return static_cast<int>(std::lround(a + (b - a) * share));
        };
        palette[i] = qRgb(mix(stops[low].red(), stops[low + 1].red()),
                          mix(stops[low].green(), stops[low + 1].green()),
                          mix(stops[low].blue(), stops[low + 1].blue()));
    }
    return palette;
}

}  // namespace

WaterfallView::WaterfallView(QWidget* parent) : QWidget(parent), palette_(WaterfallPalette()) {
    setObjectName(QStringLiteral("Waterfall"));
    setMinimumHeight(kSpectrumHeight + kAxisHeight + 80);
    setCursor(Qt::CrossCursor);
    setToolTip(QStringLiteral("Click a trace to follow its tone"));
    // The background fill paints every pixel, so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize WaterfallView::sizeHint() const {
    return {600, kSpectrumHeight + kAxisHeight + 200};
}

void WaterfallView::setBand(double binHz, std::size_t bins) {
    // An unchanged band keeps the history; any change in bin width or bin count discards it, since
    // the old columns would stand for other frequencies.
    if (binHz == binHz_ && static_cast<int>(bins) == history_.width()) {
        return;
    }
    binHz_ = binHz;
    history_ = QImage(static_cast<int>(bins), kHistoryRows, QImage::Format_RGB32);
    clear();
}

void WaterfallView::clear() {
    history_.fill(palette_.front());
    newestRow_ = 0;
    rows_ = 0;
    spectrum_.assign(static_cast<std::size_t>(history_.width()), 0);
    floorKnown_ = false;
    update();
}

void WaterfallView::addRow(std::span<const float> dB) {
    // A row is dropped if it has the wrong width or arrives before setBand.
    if (history_.isNull() || dB.size() != static_cast<std::size_t>(history_.width())) {
        return;
    }
    followNoiseFloor(dB);
    // The ring fills upward: newestRow_ steps back one row each time, wrapping from 0 to
    // kHistoryRows − 1, so the rows from newestRow_ to the end run newest first and rows 0 to
    // newestRow_ − 1 follow as the oldest.
    newestRow_ = (newestRow_ + kHistoryRows - 1) % kHistoryRows;
    rows_ = std::min(rows_ + 1, kHistoryRows);
    auto* line = reinterpret_cast<QRgb*>(history_.scanLine(newestRow_));
    // With a floor of −60 dB, lowest is −65 and scale is 255/45 ≈ 5.67, so −40 dB maps to 141.7
    // (entry 141) and anything at −20 dB or above clamps to 255.
    const double lowest = floorDb_ - kBelowFloorDb;
    const double scale = static_cast<double>(palette_.size() - 1) / kShownRangeDb;
    for (std::size_t k = 0; k < dB.size(); ++k) {
        const double index =
            std::clamp((dB[k] - lowest) * scale, 0.0, static_cast<double>(palette_.size() - 1));
        line[k] = palette_[static_cast<std::size_t>(index)];
        // The first row seeds the spectrum; each later row moves it halfway toward the new values.
        spectrum_[k] =
            rows_ == 1 ? dB[k] : spectrum_[k] + kSpectrumSmoothing * (dB[k] - spectrum_[k]);
    }
    update();
}

// The median of a row is the noise floor where a few tones stand out of noise.
void WaterfallView::followNoiseFloor(std::span<const float> dB) {
    std::vector<float> sorted(dB.begin(), dB.end());
    auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    // The first median is taken as it is; after that the floor moves a tenth of the way, so a
    // floor of −60 with a median of −50 becomes −59.
    floorDb_ = floorKnown_ ? floorDb_ + kFloorFollowing * (*middle - floorDb_) : *middle;
    floorKnown_ = true;
}

void WaterfallView::setFollowed(std::optional<double> toneHz, std::vector<double> otherSignalsHz) {
    if (toneHz == followedHz_ && otherSignalsHz == otherSignalsHz_) {
        return;
    }
    followedHz_ = toneHz;
    otherSignalsHz_ = std::move(otherSignalsHz);
    update();
}

int WaterfallView::xForHz(double hz) const {
    // highest is the top bin's frequency, and the max guards a one-bin band; 1024 bins of 5 Hz put
    // 5115 Hz at the right edge.
    const double highest = binHz_ * std::max(1, history_.width() - 1);
    return static_cast<int>(std::lround(hz / highest * (width() - 1)));
}

double WaterfallView::hzForX(int x) const {
    const double highest = binHz_ * std::max(1, history_.width() - 1);
    // Inverts xForHz; the max guards a widget one pixel wide.
    return static_cast<double>(x) / std::max(1, width() - 1) * highest;
}

QRect WaterfallView::spectrumRect() const {
    return {0, 0, width(), kSpectrumHeight};
}

QRect WaterfallView::waterfallRect() const {
    return {0, kSpectrumHeight, width(), std::max(0, height() - kSpectrumHeight - kAxisHeight)};
}

QRect WaterfallView::axisRect() const {
    return {0, height() - kAxisHeight, width(), kAxisHeight};
}

void WaterfallView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    paintWaterfall(painter);
    paintSpectrum(painter);
    paintAxis(painter);
    paintMarks(painter);
}

// The ring's rows from the newest down, in two pieces.
void WaterfallView::paintWaterfall(QPainter& painter) const {
    if (history_.isNull()) {
        return;
    }
    const QRect area = waterfallRect();
    // All ring rows are stretched over the area: the newer piece, from newestRow_ to the ring's
    // end, goes on top and the older piece below it.
    const double rowHeight = static_cast<double>(area.height()) / kHistoryRows;
    const int newerRows = kHistoryRows - newestRow_;
    const QRectF newer(area.left(), area.top(), area.width(), rowHeight * newerRows);
    painter.drawImage(newer, history_, QRectF(0, newestRow_, history_.width(), newerRows));
    if (newestRow_ > 0) {
        const QRectF older(area.left(), newer.bottom(), area.width(), rowHeight * newestRow_);
        painter.drawImage(older, history_, QRectF(0, 0, history_.width(), newestRow_));
    }
}

void WaterfallView::paintSpectrum(QPainter& painter) const {
    if (rows_ == 0) {
        return;
    }
    const QRect area = spectrumRect();
    const double lowest = floorDb_ - kBelowFloorDb;
    // The spectrum's height covers 55 dB, starting from the same lowest level as the colours.
    const double range = kShownRangeDb + 10;  // room above the strongest trace
    QPainterPath path;
    for (std::size_t k = 0; k < spectrum_.size(); ++k) {
        const double share = std::clamp((spectrum_[k] - lowest) / range, 0.0, 1.0);
        const QPointF point(xForHz(static_cast<double>(k) * binHz_),
                            area.bottom() - share * (area.height() - 2));
        k == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    painter.setPen(QColor(120, 220, 120));
    painter.drawPath(path);
}

void WaterfallView::paintAxis(QPainter& painter) const {
    const QRect area = axisRect();
    painter.fillRect(area, palette().window());
    painter.setPen(palette().windowText().color());
    const double highest = binHz_ * std::max(1, history_.width() - 1);
    // Ticks fall every 100 Hz up to the top bin's frequency and are labelled every 500 Hz, each
    // label centred on its tick.
    for (int hz = 0; hz <= highest; hz += kMinorTickHz) {
        const int x = xForHz(hz);
        const bool major = hz % kMajorTickHz == 0;
        painter.drawLine(x, area.top(), x, area.top() + (major ? 5 : 2));
        if (major) {
            // Only the zero label carries the unit.
            const QString label = hz == 0 ? QStringLiteral("0 Hz") : QString::number(hz);
            const int textWidth = painter.fontMetrics().horizontalAdvance(label);
            const int left = std::clamp(x - textWidth / 2, 0, width() - textWidth);
            painter.drawText(QRect(left, area.top() + 5, textWidth, area.height() - 5),
                             Qt::AlignCenter, label);
        }
    }
}

// The tone followed: a line through the spectrum, a mark on the waterfall's edge and its
// frequency; the other signals the same in grey, dashed.
void WaterfallView::paintMarks(QPainter& painter) const {
    const QRect spectrum = spectrumRect();
    const int edge = waterfallRect().top();
    const auto mark = [&](double hz, const QColor& colour, Qt::PenStyle style) {
        const int x = xForHz(hz);
        painter.setPen(QPen(colour, 1, style));
        painter.drawLine(x, spectrum.top(), x, spectrum.bottom());
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        const QPoint triangle[] = {
            {x - kMarkSize, edge}, {x + kMarkSize, edge}, {x, edge + kMarkSize}};
        painter.drawPolygon(triangle, 3);
    };
    // Other signals are drawn first, so the followed tone's mark lies over them.
    for (const double hz : otherSignalsHz_) {
        mark(hz, kOtherSignalColour, Qt::DashLine);
    }
    if (followedHz_) {
        mark(*followedHz_, kFollowedColour, Qt::SolidLine);
        painter.setPen(kFollowedColour);
        const QString label = QString("%1 Hz").arg(*followedHz_, 0, 'f', 0);
        const int textWidth = painter.fontMetrics().horizontalAdvance(label);
        const int x = xForHz(*followedHz_);
        // The label goes to the right of the line unless it would cross the right edge, and to the
        // left otherwise.
        const int left = x + 4 + textWidth < width() ? x + 4 : x - 4 - textWidth;
        painter.drawText(left, spectrum.top() + painter.fontMetrics().ascent() + 2, label);
    }
}

void WaterfallView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The clicked frequency is held to the 200–3000 Hz range the decoder searches, so a click at
    // the far left gives 200 Hz.
    emit toneChosen(
        std::clamp(hzForX(event->position().toPoint().x()), kLowestToneHz, kHighestToneHz));
}

}  // namespace quorix
