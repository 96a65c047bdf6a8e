#include "receiver_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <vector>

#include "audio_file.h"
#include "pcm_to_mono.h"
#include "receiver_session.h"
#include "recording_opener.h"
#include "sound_input.h"

namespace quorix {
namespace {

constexpr int kUdpRate = 48000;  // 16-bit mono at 48 kHz, as SDR receivers stream
constexpr int kPlayerTickMilliseconds = 20;
// Datagrams read in one go before the window answers other events again; a flood beyond what
// is read waits in the system's buffer, and beyond that the system drops it.
constexpr int kMostDatagramsAtOnce = 50;
constexpr int kUdpBufferBytes = 4 << 20;
constexpr int kLowestLevelDb = -80;
enum Input { kRecording, kUdp, kSoundInput };
constexpr std::array<int, 3> kSpeeds{1, 4, 16};

// The level of a block in dB of full scale.
int LevelDb(std::span<const float> samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    const double power = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
    return power > 0 ? std::max(kLowestLevelDb, static_cast<int>(10 * std::log10(power)))
                     : kLowestLevelDb;
}

}  // namespace

ReceiverWindow::ReceiverWindow(FrameArchive* archive, QWidget* parent)
    : QWidget(parent, Qt::Window), archive_(archive) {
    setObjectName(QStringLiteral("ReceiverWindow"));
    setWindowTitle(QStringLiteral("Receiver"));
    buildControls();
    player_ = new QTimer(this);
    player_->setInterval(kPlayerTickMilliseconds);
    connect(player_, &QTimer::timeout, this, &ReceiverWindow::playRecording);
    resize(640, 520);
}

ReceiverWindow::~ReceiverWindow() = default;

void ReceiverWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    input_ = new QComboBox(this);
    input_->setObjectName(QStringLiteral("Input"));
    input_->addItems({QStringLiteral("A recording, played through"), QStringLiteral("UDP port"),
                      QStringLiteral("Sound input")});
    recording_ = new QLineEdit(this);
    recording_->setObjectName(QStringLiteral("Recording"));
    auto* choose = new QPushButton(QStringLiteral("Choose..."), this);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Recording"));
        if (!path.isEmpty()) {
            recording_->setText(path);
        }
    });
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("Speed"));
    for (const int speed : kSpeeds) {
        speed_->addItem(speed == 1 ? QStringLiteral("real time") : QString("%1 times").arg(speed));
    }
    auto* recordingRow = new QHBoxLayout();
    recordingRow->addWidget(recording_, 1);
    recordingRow->addWidget(choose);
    recordingRow->addWidget(speed_);
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("Port"));
    port_->setRange(1, 65535);
    port_->setValue(7355);
    device_ = new QComboBox(this);
    device_->setObjectName(QStringLiteral("Device"));
    listSoundInputs();
    // Qt does not always signal a device plugged in: the list is read again when chosen too.
    connect(new QMediaDevices(this), &QMediaDevices::audioInputsChanged, this,
            &ReceiverWindow::listSoundInputs);
    connect(input_, &QComboBox::currentIndexChanged, this, [this](int input) {
        if (input == kSoundInput) {
            listSoundInputs();
        }
    });
    startStop_ = new QPushButton(QStringLiteral("Start"), this);
    startStop_->setObjectName(QStringLiteral("StartStop"));
    connect(startStop_, &QPushButton::clicked, this,
            [this] { session_ || opener_ ? stop() : (void)start(); });
    form->addRow(QStringLiteral("Input"), input_);
    form->addRow(QStringLiteral("Recording"), recordingRow);
    form->addRow(QStringLiteral("UDP port"), port_);
    form->addRow(QStringLiteral("Sound input"), device_);
    layout->addLayout(form);
    layout->addWidget(startStop_);

    lock_ = new QLabel(QStringLiteral("not listening"), this);
    lock_->setObjectName(QStringLiteral("Lock"));
    level_ = new QProgressBar(this);
    level_->setObjectName(QStringLiteral("Level"));
    level_->setRange(kLowestLevelDb, 0);
    level_->setFormat(QStringLiteral("%v dBFS"));
    words_ = new QPlainTextEdit(this);
    words_->setObjectName(QStringLiteral("Words"));
    words_->setReadOnly(true);
    frames_ = new QListWidget(this);
    frames_->setObjectName(QStringLiteral("Frames"));
    connect(frames_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QStringList lines = item->data(Qt::UserRole).toStringList();
        emit frameChosen(lines.value(0), lines.value(1), lines.value(2));
    });
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ReceiverStatus"));
    layout->addWidget(lock_);
    layout->addWidget(level_);
    layout->addWidget(words_, 1);
    layout->addWidget(frames_, 1);
    layout->addWidget(status_);
}

// The devices by name, each with its id, the one chosen kept where it is still listed.
void ReceiverWindow::listSoundInputs() {
    const QByteArray chosen = device_->currentData().toByteArray();
    device_->clear();
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        device_->addItem(device.description(), device.id());
    }
    const int again = device_->findData(chosen);
    if (again >= 0) {
        device_->setCurrentIndex(again);
    }
}

bool ReceiverWindow::start() {
    stop();
    if (input_->currentIndex() == kRecording) {
        openRecording();
        return true;
    }
    int rate = 0;
    QString source;
    const bool started =
        input_->currentIndex() == kUdp ? startUdp(rate, source) : startSoundInput(rate, source);
    if (started) {
        listen(rate, source);
    }
    return started;
}

void ReceiverWindow::listen(int rate, const QString& source) {
    session_ = std::make_unique<ReceiverSession>(rate, source, archive_);
    connect(session_.get(), &ReceiverSession::wordDecided, this,
            [this](const QString& word, double) { words_->appendPlainText(word); });
    connect(session_.get(), &ReceiverSession::frameDecided, this,
            [this](const QString& quo2, const QString& quo3, const QString& quo4, double seconds) {
                auto* item = new QListWidgetItem(
                    QString("%1 s  %2 %3 %4").arg(seconds, 0, 'f', 1).arg(quo2, quo3, quo4),
                    frames_);
                item->setData(Qt::UserRole, QStringList{quo2, quo3, quo4});
                emit frameChosen(quo2, quo3, quo4);
            });
    connect(session_.get(), &ReceiverSession::archiveFailed, this,
            [this](const QString& reason) { status_->setText("Frame not archived: " + reason); });
    startStop_->setText(QStringLiteral("Stop"));
    status_->setText("Listening to " + source);
}

// The recording is opened on a thread of its own: a named pipe may wait for its writer, and a
// stream is copied first. Meanwhile the window answers, and "Stop" ends the wait.
void ReceiverWindow::openRecording() {
    const QString path = recording_->text();
    opener_ = new RecordingOpener(path, this);
    connect(opener_, &RecordingOpener::copied, this, [this, path](qint64 bytes) {
        status_->setText(QString("Reading %1: %2 MiB so far").arg(path).arg(bytes >> 20));
    });
    connect(opener_, &RecordingOpener::failed, this, [this, path](const QString& reason) {
        stop();
        showStopped("Cannot play " + path + ": " + reason);
    });
    connect(opener_, &RecordingOpener::opened, this, [this, path] {
        recording_file_ = opener_->take();
        dropOpener();
        listen(recording_file_.file->sampleRate(), path);
        player_->start();
    });
    startStop_->setText(QStringLiteral("Stop"));
    status_->setText("Opening " + path + " (a named pipe waits for its writer)");
}

bool ReceiverWindow::startUdp(int& rate, QString& source) {
    udp_ = new QUdpSocket(this);
    if (!udp_->bind(QHostAddress::Any, static_cast<quint16>(port_->value()))) {
        showStopped(QString("Cannot listen on UDP port %1: %2")
                        .arg(port_->value())
                        .arg(udp_->errorString()));
        delete udp_;
        udp_ = nullptr;
        return false;
    }
    // Room for seconds of audio, as the command line has: a receiver sends in bursts.
    udp_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kUdpBufferBytes);
    pcm_ = std::make_unique<dsp::PcmToMono>(1, false);
    connect(udp_, &QUdpSocket::readyRead, this, &ReceiverWindow::readDatagrams);
    rate = kUdpRate;
    source = QString("udp:%1").arg(port_->value());
    return true;
}

bool ReceiverWindow::startSoundInput(int& rate, QString& source) {
    const QByteArray id = device_->currentData().toByteArray();
    QAudioDevice chosen;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.id() == id) {
            chosen = device;
        }
    }
    if (chosen.isNull()) {
        showStopped(QStringLiteral("No sound input is chosen, or the one chosen is gone"));
        return false;
    }
    soundInput_ = new SoundInput(this);
    QString error;
    if (!soundInput_->start(chosen, error)) {
        showStopped(error);
        delete soundInput_;
        soundInput_ = nullptr;
        return false;
    }
    connect(soundInput_, &SoundInput::samplesArrived, this, &ReceiverWindow::feed);
    connect(soundInput_, &SoundInput::lost, this, [this](const QString& reason) {
        stop();
        showStopped(reason + ": what was heard until then is decided above");
    });
    rate = soundInput_->sampleRate();
    source = "sound:" + chosen.description();
    return true;
}

void ReceiverWindow::stop() {
    player_->stop();
    if (udp_) {
        delete udp_;
        udp_ = nullptr;
    }
    if (soundInput_) {
        soundInput_->deleteLater();  // stop() may be called from its own signal
        soundInput_->stop();
        soundInput_ = nullptr;
    }
    dropOpener();
    if (session_) {
        session_->finish();  // what was heard is decided, not dropped
        session_.reset();
    }
    recording_file_ = {};
    startStop_->setText(QStringLiteral("Start"));
}

// Cancelled at once; deleted once out of its signal, which may be what called this.
void ReceiverWindow::dropOpener() {
    if (opener_) {
        opener_->disconnect(this);
        opener_->cancel();
        opener_->deleteLater();
        opener_ = nullptr;
    }
}

void ReceiverWindow::showStopped(const QString& why) {
    status_->setText(why);
    lock_->setText(QStringLiteral("not listening"));
}

void ReceiverWindow::feed(std::span<const float> samples) {
    if (!session_) {
        return;
    }
    if (!session_->feed(samples)) {
        status_->setText(QString("%1 s of audio dropped: it came faster than it could be decoded")
                             .arg(session_->droppedSeconds(), 0, 'f', 1));
    }
    level_->setValue(LevelDb(samples));
    const dsp::StreamLock& lock = session_->lock();
    lock_->setText(lock.signalFound ? QString("tone %1 Hz, %2 WPM, SNR %3 dB")
                                          .arg(lock.toneHz, 0, 'f', 0)
                                          .arg(lock.wpm, 0, 'f', 0)
                                          .arg(lock.snrDb, 0, 'f', 0)
                                    : QStringLiteral("no keyed signal yet"));
}

// A tick's worth of the recording, times the speed chosen; at its end the session finishes. A
// recording waits for the decoding rather than be dropped: the tick is skipped while it is behind.
void ReceiverWindow::playRecording() {
    const int speed = kSpeeds[static_cast<std::size_t>(speed_->currentIndex())];
    dsp::AudioFile& file = *recording_file_.file;
    std::vector<float> block(static_cast<std::size_t>(file.sampleRate()) * speed *
                             kPlayerTickMilliseconds / 1000);
    if (!session_->hasRoomFor(block.size())) {
        return;
    }
    block.resize(file.Read(block));
    if (block.empty()) {
        stop();
        status_->setText(QStringLiteral("The recording has ended"));
        return;
    }
    feed(block);
}

// The datagrams waiting, up to kMostDatagramsAtOnce, fed as one block.
void ReceiverWindow::readDatagrams() {
    std::vector<float> block;
    for (int read = 0; read < kMostDatagramsAtOnce && udp_ && udp_->hasPendingDatagrams(); ++read) {
        QByteArray datagram(static_cast<qsizetype>(udp_->pendingDatagramSize()), Qt::Uninitialized);
        udp_->readDatagram(datagram.data(), datagram.size());
        if (datagram.size() % 2 != 0) {
            status_->setText(QString("A datagram of %1 bytes is no 16-bit samples: skipped")
                                 .arg(datagram.size()));
            continue;
        }
        const std::span<const float> samples = pcm_->Convert(
            std::span<const char>(datagram.constData(), static_cast<std::size_t>(datagram.size())));
        block.insert(block.end(), samples.begin(), samples.end());
    }
    if (!block.empty()) {
        feed(block);
    }
}

}  // namespace quorix
