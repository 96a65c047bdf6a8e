#pragma once

#include <QWidget>

class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;

namespace quorix {

class ChannelPlotter;
class FrameArchive;
class FramesModel;
struct ChannelPoints;
struct FrameFilter;

// The archive's frames, newest first, filtered by the time they came in and their source:
// a chosen frame is shown again in the main window, chosen channels are plotted over time (read
// on a thread of their own, so the window answers while a large archive is read), and the
// frames shown (or those chosen) are exported as CSV with the command line's columns.
class FramesWindow : public QWidget {
    Q_OBJECT
  public:
    explicit FramesWindow(FrameArchive& archive, QWidget* parent = nullptr);

    // Reads the archive again, as the filter asks.
    void refresh();
    QTableView* table() const { return table_; }
    // Writes the frames shown, or those chosen, as CSV; empty or the reason it failed.
    QString exportTo(const QString& path);

  signals:
    void frameChosen(const QString& quo2, const QString& quo3, const QString& quo4);

  private slots:
    void showChosenFrame();
    void plotChosenChannels();
    void showPlot(const quorix::ChannelPoints& plot);
    void exportWithDialog();

  private:
    void buildFilter();
    void buildPlot();
    FrameFilter filter() const;

    FrameArchive& archive_;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QComboBox* source_ = nullptr;
    QTableView* table_ = nullptr;
    FramesModel* model_ = nullptr;
    QListWidget* channels_ = nullptr;
    QChartView* chart_ = nullptr;
    QLabel* status_ = nullptr;
    ChannelPlotter* plotter_ = nullptr;
};

}  // namespace quorix
