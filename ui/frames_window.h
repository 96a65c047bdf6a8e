#pragma once

#include <QWidget>

class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QPushButton;
class QSqlQuery;
class QTableView;

namespace quorix {

class FrameArchive;
class FramesModel;

// The archive's frames, newest first, filtered by the time they came in and their source:
// a chosen frame is shown again in the main window, chosen channels are plotted over time,
// and the frames shown (or those chosen) are exported as CSV with the command line's columns.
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
    void exportWithDialog();

  private:
    void buildFilter();
    void buildPlot();
    QString filterClause() const;
    void bindFilter(QSqlQuery& query) const;

    FrameArchive& archive_;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QComboBox* source_ = nullptr;
    QTableView* table_ = nullptr;
    FramesModel* model_ = nullptr;
    QListWidget* channels_ = nullptr;
    QChartView* chart_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace quorix
