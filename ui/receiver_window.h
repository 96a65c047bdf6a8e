#pragma once

#include <QDateTime>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "recording_opener.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class QUdpSocket;

namespace quorix {

class FrameArchive;
class ReceiverMeters;
class ReceiverSession;
class RecordingOpener;
class SoundInput;
class WaterfallView;
struct BeaconFrame;
class StationForwarding;

namespace dsp {
class PcmToMono;
class SpectrumFeed;
}  // namespace dsp

// The receiver: audio from a sound input device, a UDP port (16-bit mono at 48 kHz, as SDR
// receivers stream it) or a recording played through at real time or faster, decoded live. It
// shows the passband as a waterfall, where a click chooses the tone to follow, with the speed
// to read at or "auto"; the level, SNR and what the decoder does; the decoded words as running
// text; and the frames of each session with their times and values. Each frame goes to the
// main window as it comes, and again when chosen in the list.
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
    QLayout* buildPlayback();
    QLayout* buildSessionLog();
    void listSoundInputs();
    bool openRecording();
    bool startUdp(int& rate, QString& source);
    bool startSoundInput(int& rate, QString& source);
    void listen(int rate, const QString& source);
    void feed(std::span<const float> samples);
    void showWord(const QString& word, bool goesOn);
    void showFrame(const BeaconFrame& frame, qint64 receivedUtcMs);
    void showPosition();
    void seek(int second);
    void dropOpener();
    void showStopped(const QString& why);
    std::optional<double> chosenTone() const;
    std::optional<double> chosenSpeed() const;

    FrameArchive* archive_;
    QComboBox* input_ = nullptr;
    QSpinBox* port_ = nullptr;
    QComboBox* device_ = nullptr;
    QLabel* soundHint_ = nullptr;
    QLineEdit* recording_ = nullptr;
    QComboBox* speed_ = nullptr;
    QSpinBox* tone_ = nullptr;
    QSpinBox* wpm_ = nullptr;
    QPushButton* startStop_ = nullptr;
    ReceiverMeters* meters_ = nullptr;
    WaterfallView* waterfall_ = nullptr;
    QPushButton* pause_ = nullptr;
    QSlider* seek_ = nullptr;
    QLabel* position_ = nullptr;
    QPlainTextEdit* words_ = nullptr;
    QListWidget* frames_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* player_ = nullptr;
    QUdpSocket* udp_ = nullptr;
    SoundInput* soundInput_ = nullptr;
    RecordingOpener* opener_ = nullptr;
    OpenedRecording recording_file_;
    std::int64_t played_ = 0;  // frames of the recording read so far
    std::unique_ptr<dsp::PcmToMono> pcm_;
    std::unique_ptr<dsp::SpectrumFeed> spectrum_;
    std::unique_ptr<ReceiverSession> session_;
    QString sessionSource_;
    QDateTime sessionStart_;
    bool sessionHasFrames_ = false;
    bool sessionHasWords_ = false;
    StationForwarding* forwarding_ = nullptr;
};

}  // namespace quorix
