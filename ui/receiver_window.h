#pragma once

#include <QWidget>

#include <memory>
#include <span>

#include "recording_opener.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QUdpSocket;

namespace quorix {

class FrameArchive;
class ReceiverSession;
class RecordingOpener;
class SoundInput;

namespace dsp {
class PcmToMono;
}  // namespace dsp

// The receiver: audio from a sound input device, a UDP port (16-bit mono at 48 kHz, as SDR
// receivers stream it) or a recording played through at real time or faster, decoded live. It shows
// the tone, speed and SNR locked onto and the level, scrolls the decoded words, and lists the
// frames of this session; each frame goes to the main window as it comes, and again when chosen in
// the list.
class ReceiverWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ReceiverWindow(FrameArchive* archive, QWidget* parent = nullptr);
    ~ReceiverWindow() override;

    // Starts listening to the input chosen; false, with the reason shown, when it cannot.
    bool start();
    void stop();

  signals:
    void frameChosen(const QString& quo2, const QString& quo3, const QString& quo4);

  private slots:
    void playRecording();
    void readDatagrams();

  private:
    void buildControls();
    void listSoundInputs();
    void openRecording();
    bool startUdp(int& rate, QString& source);
    bool startSoundInput(int& rate, QString& source);
    void listen(int rate, const QString& source);
    void feed(std::span<const float> samples);
    void dropOpener();
    void showStopped(const QString& why);

    FrameArchive* archive_;
    QComboBox* input_ = nullptr;
    QSpinBox* port_ = nullptr;
    QComboBox* device_ = nullptr;
    QLineEdit* recording_ = nullptr;
    QComboBox* speed_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QLabel* lock_ = nullptr;
    QProgressBar* level_ = nullptr;
    QPlainTextEdit* words_ = nullptr;
    QListWidget* frames_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* player_ = nullptr;
    QUdpSocket* udp_ = nullptr;
    SoundInput* soundInput_ = nullptr;
    RecordingOpener* opener_ = nullptr;
    OpenedRecording recording_file_;
    std::unique_ptr<dsp::PcmToMono> pcm_;
    std::unique_ptr<ReceiverSession> session_;
};

}  // namespace quorix
