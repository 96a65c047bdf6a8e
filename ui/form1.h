#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <optional>

#include "form2.h"
#include "reading_format.h"
#include "telemetry_view.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorix {

class BeaconLineEdit;

// The main window: three input boxes for the beacon lines, the values decoded from them
// with every keystroke, "Save" and "Exit", and the "Info" menu.
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    const TelemetryView& view() const { return view_; }
    Form2* aboutWindow() const { return form2_; }

  signals:
    // "Exit" was pressed: the program ends at once.
    void exitRequested();

  private slots:
    void onText1Change();
    void onPrintClick();
    void onCommandExitClick();
    void onMenuInfoClick();

  private:
    void buildInputFrame(QWidget* client);
    void buildTimeStampRow(QWidget* client);
    void buildChannelRows(QWidget* client);
    void buildButtonsAndStatus(QWidget* client);
    void setTabOrder();
    void showView();
    const NumberSeparators& separators();

    TelemetryView view_;
    std::optional<NumberSeparators> separators_;
    std::array<BeaconLineEdit*, kBeaconLineCount> text1_{};
    std::array<QLineEdit*, 3> text3_{};
    std::array<QLineEdit*, kChannelCount> text2_{};
    QLabel* label9_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* commandExit_ = nullptr;
    QAction* menuInfo_ = nullptr;
    QPointer<Form2> form2_;
};

}  // namespace quorix
