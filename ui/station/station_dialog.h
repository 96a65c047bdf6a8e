#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quorix {

// The station's settings: call sign, position (a Maidenhead locator or latitude and longitude),
// the satellite's NORAD number and the servers frames are forwarded to, one URL a line, with
// whether the receiver forwards what it hears. Each setting is checked on OK; what is wrong is
// said and nothing is saved until it is right.
class StationDialog : public QDialog {
    Q_OBJECT
  public:
    explicit StationDialog(QWidget* parent = nullptr);

    void accept() override;

  private:
    QLineEdit* callsign_;
    QLineEdit* position_;
    QLineEdit* norad_;
    QPlainTextEdit* servers_;
    QCheckBox* enabled_;
    QCheckBox* withProblems_;
    QLabel* problems_;
};

}  // namespace quorix
