#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "form2.h"
#include "reading_format.h"
#include "telemetry_view.h"
#include "window_factory.h"
#include "window_factory_loader.h"

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorix {

class BeaconLineEdit;
class FrameArchive;
class TypedFrameKeeper;

// The main window: three input boxes for the beacon lines, the values decoded from them
// with every keystroke, "Save" and "Exit", and the "Info", "Frames" and "Receiver" menus. Every
// frame typed whole goes into the user's archive, which the frames window shows. Nothing is read
// at start: the archive opens when the first frame is kept or a window needs it, and the frames
// and receiver windows come from a plugin loaded when one of them first opens.
class Form1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    const TelemetryView& view() const { return view_; }
    Form2* aboutWindow() const { return form2_; }
    QWidget* framesWindow() const;
    QWidget* receiverWindow() const;
    // Shows a frame kept earlier, as if typed; it is not kept again.
    void showFrame(const QString& quo2, const QString& quo3, const QString& quo4);

  signals:
    // "Exit" was pressed: the program ends at once.
    void exitRequested();

  private slots:
    void onText1Change();
    void onPrintClick();
    void onCommandExitClick();
    void onMenuInfoClick();
    void onMenuFramesClick();
    void onMenuReceiverClick();

  private:
    FrameArchive* archive(std::string& error);
    WindowFactory* windowFactory(const QString& title);
    FrameShower frameShower();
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
    QAction* menuFrames_ = nullptr;
    QAction* menuReceiver_ = nullptr;
    QPointer<Form2> form2_;
    std::unique_ptr<FrameArchive> archive_;
    TypedFrameKeeper* keeper_ = nullptr;
    WindowFactoryLoader windowFactoryLoader_;
    QPointer<QWidget> framesWindow_;
    QPointer<QWidget> receiverWindow_;
};

}  // namespace quorix
