#pragma once

#include <QWidget>

#include <optional>
#include <utility>

#include "frame_filter.h"

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QTableView;

namespace quorix {

class ArchiveWatcher;
class ChannelPlotter;
class FrameArchive;
class FramesModel;
class PlotView;
struct ChannelPoints;

// The archive's frames as a telemetry dashboard, newest first (by the chosen time): the beacon's
// time, the thirteen values with their units (suspect ones marked), copies and problems; filtered
// by a period (presets or a calendar) on the beacon's or the received time, and by source. It
// follows the archive as frames come in, from this program or another. A chosen frame is shown
// again in the main window; chosen channels are plotted over time (read on a thread of their own,
// so the window answers while a large archive is read); the frames shown (or those chosen) are
// exported as CSV with the command line's columns and the archive's own.
class FramesWindow : public QWidget {
    Q_OBJECT
  public:
    // The periods the window offers at a click, in the order of its list.
    enum class Period { All, LastPass, Today, Week, Chosen };

    explicit FramesWindow(FrameArchive& archive, QWidget* parent = nullptr);

    // Reads the archive again, as the filter asks.
    void refresh();
    QTableView* table() const { return table_; }
    PlotView* plot() const { return plot_; }
    void choosePeriod(Period period);
    // Writes the frames shown, or those chosen, as CSV; empty or the reason it failed.
    QString exportTo(const QString& path);
    // Writes the plot as PNG, or SVG for a name ending in .svg; empty or the reason it failed.
    QString savePlotTo(const QString& path);

  signals:
    void frameChosen(const QString& quo2, const QString& quo3, const QString& quo4);

  private slots:
    void showChosenFrame();
    void plotChosenChannels();
    void showPlot(const quorix::ChannelPoints& plot);
    void exportWithDialog();
    void savePlotWithDialog();

  private:
    void buildFilter();
    void buildPlot();
    QWidget* buildButtons();
    void fitColumns();
    void setPeriod(std::optional<qint64> fromUtcMs, std::optional<qint64> toUtcMs);
    std::optional<std::pair<qint64, qint64>> lastPass();
    FrameFilter filter() const;
    QString beaconTimeColumn() const;

    FrameArchive& archive_;
    bool hasBeaconTime_ = false;
    QComboBox* period_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QComboBox* basis_ = nullptr;
    QComboBox* source_ = nullptr;
    QTableView* table_ = nullptr;
    FramesModel* model_ = nullptr;
    QListWidget* channels_ = nullptr;
    PlotView* plot_ = nullptr;
    QLabel* status_ = nullptr;
    ChannelPlotter* plotter_ = nullptr;
    ArchiveWatcher* watcher_ = nullptr;
};

}  // namespace quorix
