/*
 * Builds the receiver window and routes audio from one of three inputs into a ReceiverSession.
 * `start` stops any earlier run, then either opens a recording through a RecordingOpener, binds a
 * UDP socket or starts a sound input; each path ends in `listen`, which creates the session and
 * spectrum feed and connects their signals. Samples from every input pass through `feed`, which
 * hands them to the session, the meters and the waterfall; a recording is pulled in ticks by the
 * `player_` timer instead of pushing. Tone and speed changes, including waterfall clicks, reach a
 * running session as they happen, and `stop` tears everything down after letting the session
 * finish.
 */
#include "receiver_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <vector>

#include "audio_file.h"
#include "beacon_frame.h"
#include "pcm_to_mono.h"
#include "receiver/frame_row.h"
#include "receiver/receiver_meters.h"
#include "receiver/waterfall_view.h"
#include "receiver_session.h"
#include "recording_opener.h"
#include "sound_input.h"
#include "spectrum_feed.h"
#include "station_forwarding.h"

namespace quorix {
namespace {

constexpr int kUdpRate = 48000;  // 16-bit mono at 48 kHz, as SDR receivers stream
constexpr int kPlayerTickMilliseconds = 20;
// Datagrams read in one go before the window answers other events again; a flood beyond what
// is read waits in the system's buffer, and beyond that the system drops it.
constexpr int kMostDatagramsAtOnce = 50;
// 4 MiB; 16-bit mono at 48 kHz is 96000 bytes a second, so this holds about 43 seconds.
constexpr int kUdpBufferBytes = 4 << 20;
// In the order the items are added to `input_`, so `currentIndex()` compares directly with these.
enum Input { kRecording, kUdp, kSoundInput };
// Indexed by `speed_`'s current index, whose items are added in this order.
constexpr std::array<int, 3> kSpeeds{1, 4, 16};
// The tone and speed fields read "auto" at one step below their range.
constexpr int kLowestToneHz = 200;
constexpr int kHighestToneHz = 3000;
constexpr int kToneStepHz = 10;
// 200 − 10 = 190: the spin box's minimum, shown as "auto" by its special value text and mapped to
// no tone by `chosenTone`.
constexpr int kAutoTone = kLowestToneHz - kToneStepHz;
constexpr int kLowestWpm = 5;
constexpr int kHighestWpm = 60;
// 5 − 1 = 4, likewise shown as "auto" and mapped to no speed by `chosenSpeed`.
constexpr int kAutoWpm = kLowestWpm - 1;

const QString kNoSoundInputHint = QStringLiteral(
    "No sound input device is found. A sound server gives the inputs: start PulseAudio or "
    "PipeWire (with pipewire-pulse). To decode what an SDR program plays, make its output's "
    "monitor an input: pactl load-module module-remap-source master=SINK.monitor "
    "source_name=sdr_in. Or take the audio by UDP instead.");

// "What libsndfile opens" as a file dialog filter.
QString AudioFileFilter() {
    QStringList patterns;
    for (const std::string& extension : dsp::AudioFileExtensions()) {
        patterns << "*." + QString::fromStdString(extension);
    }
    return "Audio files (" + patterns.join(' ') + ");;All files (*)";
}

// Minutes are not wrapped into hours: 125 gives "2:05" and 3725 gives "62:05".
QString Clock(std::int64_t seconds) {
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

}  // namespace

ReceiverWindow::ReceiverWindow(FrameArchive* archive, QWidget* parent)
    : QWidget(parent, Qt::Window), archive_(archive) {
    setObjectName(QStringLiteral("ReceiverWindow"));
    setWindowTitle(QStringLiteral("Receiver"));
    buildControls();
    // With no archive the forwarding still works from the default archive's location.
    forwarding_ = new StationForwarding(archive ? archive->location() : DefaultArchive(), this);
    layout()->addWidget(new OutboxStatusLabel(forwarding_, this));
    player_ = new QTimer(this);
    player_->setInterval(kPlayerTickMilliseconds);
    connect(player_, &QTimer::timeout, this, &ReceiverWindow::playRecording);
    resize(760, 860);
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
    connect(recording_, &QLineEdit::returnPressed, this, [this] {
        // Only when idle with a recording chosen, so Enter during a run or while opening restarts
        // nothing.
        if (!session_ && !opener_ && input_->currentIndex() == kRecording) {
            start();
        }
    });
    auto* choose = new QPushButton(QStringLiteral("Choose..."), this);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Recording"), {}, AudioFileFilter());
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
    soundHint_ = new QLabel(kNoSoundInputHint, this);
    soundHint_->setObjectName(QStringLiteral("SoundHint"));
    soundHint_->setWordWrap(true);
    soundHint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    soundHint_->setVisible(false);
    listSoundInputs();
    // Qt does not always signal a device plugged in: the list is read again when chosen too.
    connect(new QMediaDevices(this), &QMediaDevices::audioInputsChanged, this,
            &ReceiverWindow::listSoundInputs);
    connect(input_, &QComboBox::currentIndexChanged, this, [this](int input) {
        if (input == kSoundInput) {
            listSoundInputs();
        }
        // The hint shows only when the sound input is chosen and no device is listed;
        // `listSoundInputs` applies the same test.
        soundHint_->setVisible(input == kSoundInput && device_->count() == 0);
    });
    tone_ = new QSpinBox(this);
    tone_->setObjectName(QStringLiteral("Tone"));
    tone_->setRange(kAutoTone, kHighestToneHz);
    tone_->setSingleStep(kToneStepHz);
    tone_->setSpecialValueText(QStringLiteral("auto"));
    tone_->setSuffix(QStringLiteral(" Hz"));
    tone_->setKeyboardTracking(false);
    tone_->setToolTip(QStringLiteral("Click a trace on the waterfall to follow its tone"));
    wpm_ = new QSpinBox(this);
    wpm_->setObjectName(QStringLiteral("Wpm"));
    wpm_->setRange(kAutoWpm, kHighestWpm);
    wpm_->setSpecialValueText(QStringLiteral("auto"));
    wpm_->setSuffix(QStringLiteral(" WPM"));
    wpm_->setKeyboardTracking(false);
    auto* autoTone = new QPushButton(QStringLiteral("Search the band"), this);
    autoTone->setObjectName(QStringLiteral("AutoTone"));
    connect(autoTone, &QPushButton::clicked, this, [this] { tone_->setValue(kAutoTone); });
    // With keyboard tracking off this fires once a typed value is finished, not per keystroke; the
    // waterfall mark moves even with no session running.
    connect(tone_, &QSpinBox::valueChanged, this, [this] {
        if (session_) {
            session_->follow(chosenTone());
        }
        waterfall_->setFollowed(chosenTone(), {});
    });
    connect(wpm_, &QSpinBox::valueChanged, this, [this] {
        if (session_) {
            session_->readAt(chosenSpeed());
        }
    });
    auto* tuning = new QHBoxLayout();
    tuning->addWidget(new QLabel(QStringLiteral("Tone"), this));
    tuning->addWidget(tone_);
    tuning->addWidget(autoTone);
    tuning->addSpacing(12);
    tuning->addWidget(new QLabel(QStringLiteral("Speed"), this));
    tuning->addWidget(wpm_);
    tuning->addStretch(1);
    startStop_ = new QPushButton(QStringLiteral("Start"), this);
    startStop_->setObjectName(QStringLiteral("StartStop"));
    connect(startStop_, &QPushButton::clicked, this,
            [this] { session_ || opener_ ? stop() : (void)start(); });
    tuning->addWidget(startStop_);
    form->addRow(QStringLiteral("Input"), input_);
    form->addRow(QStringLiteral("Recording"), recordingRow);
    form->addRow(QStringLiteral("UDP port"), port_);
    form->addRow(QStringLiteral("Sound input"), device_);
    form->addRow(QString(), soundHint_);
    layout->addLayout(form);
    layout->addLayout(tuning);

    meters_ = new ReceiverMeters(this);
    waterfall_ = new WaterfallView(this);
    connect(waterfall_, &WaterfallView::toneChosen, this,
            [this](double hz) { tone_->setValue(static_cast<int>(std::lround(hz))); });
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ReceiverStatus"));
    status_->setWordWrap(true);
    layout->addWidget(meters_);
    layout->addWidget(waterfall_, 3);
    layout->addLayout(buildPlayback());
    layout->addLayout(buildSessionLog(), 2);
    layout->addWidget(status_);
}

QLayout* ReceiverWindow::buildPlayback() {
    auto* row = new QHBoxLayout();
    pause_ = new QPushButton(QStringLiteral("Pause"), this);
    pause_->setObjectName(QStringLiteral("Pause"));
    pause_->setEnabled(false);
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (player_->isActive()) {
            player_->stop();
            pause_->setText(QStringLiteral("Resume"));
        } else if (recording_file_.file) {
            player_->start();
            pause_->setText(QStringLiteral("Pause"));
        }
    });
    seek_ = new QSlider(Qt::Horizontal, this);
    seek_->setObjectName(QStringLiteral("Seek"));
    seek_->setEnabled(false);
    // Dragging seeks once, on release; the drag itself moves only the handle.
    connect(seek_, &QSlider::sliderReleased, this, [this] { seek(seek_->value()); });
    connect(seek_, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove) {  // a click or a key beside the handle
            // When `actionTriggered` is emitted the new value is not yet applied, so the seek is
            // deferred to read it.
            QTimer::singleShot(0, this, [this] { seek(seek_->value()); });
        }
    });
    position_ = new QLabel(QStringLiteral("-:-- / -:--"), this);
    position_->setObjectName(QStringLiteral("Position"));
    row->addWidget(pause_);
    row->addWidget(seek_, 1);
    row->addWidget(position_);
    return row;
}

QLayout* ReceiverWindow::buildSessionLog() {
    auto* column = new QVBoxLayout();
    words_ = new QPlainTextEdit(this);
    words_->setObjectName(QStringLiteral("Words"));
    words_->setReadOnly(true);
    frames_ = new QListWidget(this);
    frames_->setObjectName(QStringLiteral("Frames"));
    connect(frames_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Rows store their lines in `Qt::UserRole`; separators store none, so a click on one emits
        // nothing.
        const QStringList lines = item->data(Qt::UserRole).toStringList();
        if (!lines.isEmpty()) {
            emit frameChosen(lines.value(0), lines.value(1), lines.value(2));
        }
    });
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("ClearLog"));
    clear->setToolTip(
        QStringLiteral("Clear the words and the frames shown; the archive keeps them"));
    connect(clear, &QPushButton::clicked, this, [this] {
        words_->clear();
        frames_->clear();
        // Reset so the next word starts without a paragraph break and the next frame without a
        // separator line.
        sessionHasFrames_ = false;
        sessionHasWords_ = false;
    });
    auto* framesHeader = new QHBoxLayout();
    framesHeader->addWidget(new QLabel(QStringLiteral("Frames of the sessions: received (UTC), "
                                                      "beacon time, values; ! marks a problem"),
                                       this),
                            1);
    framesHeader->addWidget(clear);
    column->addWidget(words_, 1);
    column->addLayout(framesHeader);
    column->addWidget(frames_, 1);
    return column;
}

// The devices by name, each with its id, the one chosen kept where it is still listed; where
// there is none, how to get one.
void ReceiverWindow::listSoundInputs() {
    // Read before `clear()`, which drops the selection.
    const QByteArray chosen = device_->currentData().toByteArray();
    device_->clear();
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        device_->addItem(device.description(), device.id());
    }
    // If the chosen device is gone, whichever entry the combo box made current while refilling
    // stays chosen.
    const int again = device_->findData(chosen);
    if (again >= 0) {
        device_->setCurrentIndex(again);
    }
    soundHint_->setVisible(input_->currentIndex() == kSoundInput && device_->count() == 0);
}

std::optional<double> ReceiverWindow::chosenTone() const {
    return tone_->value() == kAutoTone ? std::nullopt : std::optional<double>(tone_->value());
}

std::optional<double> ReceiverWindow::chosenSpeed() const {
    return wpm_->value() == kAutoWpm ? std::nullopt : std::optional<double>(wpm_->value());
}

bool ReceiverWindow::start() {
    stop();
    // A recording opens asynchronously, so `true` here means opening has begun, not that audio is
    // playing.
    if (input_->currentIndex() == kRecording) {
        return openRecording();
    }
    int rate = 0;
    QString source;
    // Any input other than a recording or UDP is the sound input.
    const bool started =
        input_->currentIndex() == kUdp ? startUdp(rate, source) : startSoundInput(rate, source);
    if (started) {
        listen(rate, source);
    }
    return started;
}

void ReceiverWindow::listen(int rate, const QString& source) {
    session_ = std::make_unique<ReceiverSession>(rate, source, archive_);
    // Queued ahead of any samples, so decoding begins with the tone and speed shown.
    session_->follow(chosenTone());
    session_->readAt(chosenSpeed());
    connect(session_.get(), &ReceiverSession::wordDecided, this,
            [this](const QString& word, double, bool goesOn) { showWord(word, goesOn); });
    connect(session_.get(), &ReceiverSession::frameDecided, this,
            [this](const BeaconFrame& frame, qint64 receivedUtcMs, double) {
                showFrame(frame, receivedUtcMs);
            });
    // Every entry the session has kept, whether or not archiving succeeded, is handed to
    // forwarding.
    connect(session_.get(), &ReceiverSession::frameKept, forwarding_, &StationForwarding::forward);
    connect(session_.get(), &ReceiverSession::archiveFailed, this,
            [this](const QString& reason) { status_->setText("Frame not archived: " + reason); });
    spectrum_ = std::make_unique<dsp::SpectrumFeed>(rate);
    // The waterfall's bins follow this session's rate, and the new band restarts its history.
    waterfall_->setBand(spectrum_->binHz(), spectrum_->bins());
    waterfall_->setFollowed(chosenTone(), {});
    sessionSource_ = source;
    sessionStart_ = QDateTime::currentDateTimeUtc();
    sessionHasFrames_ = false;
    sessionHasWords_ = false;
    meters_->listening();
    startStop_->setText(QStringLiteral("Stop"));
    status_->setText("Listening to " + source);
}

// Running text: a word goes after a blank, the rest of a word straight after it; each session
// starts a paragraph of its own.
void ReceiverWindow::showWord(const QString& word, bool goesOn) {
    // The first word of a new session, with earlier text shown, starts a paragraph of its own.
    if (!sessionHasWords_ && !words_->document()->isEmpty()) {
        words_->appendPlainText(word);
    } else {
        words_->moveCursor(QTextCursor::End);
        // A continuation joins the word before it; an empty document gets no leading blank.
        words_->insertPlainText(goesOn || words_->document()->isEmpty() ? word : " " + word);
    }
    sessionHasWords_ = true;
    words_->ensureCursorVisible();
}

// A frame's row, after a line that starts its session where an earlier session's rows are
// shown above.
void ReceiverWindow::showFrame(const BeaconFrame& frame, qint64 receivedUtcMs) {
    // At most one separator per session, and only when rows of an earlier session are above; it
    // cannot be selected and carries no data.
    if (!sessionHasFrames_ && frames_->count() > 0) {
        auto* separator = new QListWidgetItem(
            QString("--- %1 UTC, %2 ---")
                .arg(sessionStart_.toString("yyyy-MM-dd HH:mm:ss"), sessionSource_),
            frames_);
        separator->setFlags(Qt::NoItemFlags);
    }
    sessionHasFrames_ = true;
    const FrameRow row = MakeFrameRow(frame, receivedUtcMs);
    auto* item = new QListWidgetItem(row.text, frames_);
    item->setData(Qt::UserRole, row.lines);
    if (!row.problems.isEmpty()) {
        item->setForeground(QColor(0xB0, 0, 0));
        item->setToolTip(row.problems);
    }
    frames_->scrollToItem(item);
    // The newest frame is offered as chosen, just as a click on its row would.
    emit frameChosen(row.lines.value(0), row.lines.value(1), row.lines.value(2));
}

// An empty or missing path is refused here, in words. Otherwise the recording is opened on a
// thread of its own: a named pipe may wait for its writer, and a stream is copied first.
// Meanwhile the window answers, and "Stop" ends the wait.
bool ReceiverWindow::openRecording() {
    const QString path = recording_->text().trimmed();
    if (path.isEmpty()) {
        showStopped(QStringLiteral("Choose a recording first: its path is empty"));
        return false;
    }
    if (!QFileInfo::exists(path)) {
        showStopped("There is no recording at " + path + ": no such file or folder");
        return false;
    }
    // A non-null `opener_` marks the opening phase; the Start/Stop button and the Enter handler
    // test for it.
    opener_ = new RecordingOpener(path, this);
    connect(opener_, &RecordingOpener::copied, this, [this, path](qint64 bytes) {
        status_->setText(QString("Reading %1: %2 MiB so far").arg(path).arg(bytes >> 20));
    });
    connect(opener_, &RecordingOpener::failed, this, [this, path](const QString& reason) {
        stop();
        showStopped("Cannot play " + path + ": " + reason);
    });
    connect(opener_, &RecordingOpener::opened, this, [this, path] {
        // Taken before `dropOpener`, which schedules the opener's deletion.
        recording_file_ = opener_->take();
        dropOpener();
        played_ = 0;
        listen(recording_file_.file->sampleRate(), path);
        const std::int64_t frames = recording_file_.file->frames();
        seek_->setRange(
            0, frames > 0 ? static_cast<int>(frames / recording_file_.file->sampleRate()) : 0);
        seek_->setValue(0);
        seek_->setEnabled(frames > 0);
        pause_->setEnabled(true);
        pause_->setText(QStringLiteral("Pause"));
        showPosition();
        player_->start();
    });
    startStop_->setText(QStringLiteral("Stop"));
    status_->setText("Opening " + path + " (a named pipe waits for its writer)");
    return true;
}

void ReceiverWindow::showPosition() {
    if (!recording_file_.file) {
        return;
    }
    const int rate = recording_file_.file->sampleRate();
    const std::int64_t frames = recording_file_.file->frames();
    position_->setText(Clock(played_ / rate) + " / " +
                       (frames >= 0 ? Clock(frames / rate) : QStringLiteral("-:--")));
    // The handle is not moved while the user holds it.
    if (!seek_->isSliderDown()) {
        seek_->setValue(static_cast<int>(played_ / rate));
    }
}

// The decoder hears the jump as a gap, or as the same audio again.
void ReceiverWindow::seek(int second) {
    if (!recording_file_.file) {
        return;
    }
    // Seconds to frames: second 75 at 44100 Hz is frame 3,307,500.
    const std::int64_t frame = std::int64_t{second} * recording_file_.file->sampleRate();
    if (recording_file_.file->Seek(frame)) {
        played_ = frame;
    } else {
        status_->setText(QString("Cannot go to %1 in the recording").arg(Clock(second)));
    }
    showPosition();
}

bool ReceiverWindow::startUdp(int& rate, QString& source) {
    udp_ = new QUdpSocket(this);
    if (!udp_->bind(QHostAddress::Any, static_cast<quint16>(port_->value()))) {
        showStopped(QString("Cannot listen on UDP port %1: %2")
                        .arg(port_->value())
                        .arg(udp_->errorString()));
        // Deleted at once, since nothing is connected to it yet.
        delete udp_;
        udp_ = nullptr;
        return false;
    }
    // Room for seconds of audio, as the command line has: a receiver sends in bursts.
    udp_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kUdpBufferBytes);
    pcm_ = std::make_unique<dsp::PcmToMono>(1, false);
    connect(udp_, &QUdpSocket::readyRead, this, &ReceiverWindow::readDatagrams);
    // UDP carries no rate of its own, so the fixed rate is assumed.
    rate = kUdpRate;
    source = QString("udp:%1").arg(port_->value());
    return true;
}

bool ReceiverWindow::startSoundInput(int& rate, QString& source) {
    const QByteArray id = device_->currentData().toByteArray();
    QAudioDevice chosen;
    // Matched by the id stored in the combo box against the list as it is now, since the device
    // may have been unplugged since it was listed.
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.id() == id) {
            chosen = device;
        }
    }
    if (chosen.isNull()) {
        showStopped(QMediaDevices::audioInputs().isEmpty()
                        ? kNoSoundInputHint
                        : QStringLiteral("No sound input is chosen, or the one chosen is gone"));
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
        // This blocks the window until the decoder has flushed everything queued.
        session_->finish();  // what was heard is decided, not dropped
        session_.reset();
    }
    // The recording is closed only after the session has finished.
    recording_file_ = {};
    pause_->setEnabled(false);
    seek_->setEnabled(false);
    meters_->stopped();
    startStop_->setText(QStringLiteral("Start"));
}

// Cancelled at once; deleted once out of its signal, which may be what called this.
void ReceiverWindow::dropOpener() {
    if (opener_) {
        // Disconnected first, so a `failed` or `opened` signal already on its way no longer
        // reaches the window.
        opener_->disconnect(this);
        opener_->cancel();
        opener_->deleteLater();
        opener_ = nullptr;
    }
}

void ReceiverWindow::showStopped(const QString& why) {
    status_->setText(why);
    meters_->stopped();
}

void ReceiverWindow::feed(std::span<const float> samples) {
    if (!session_) {
        return;
    }
    // Samples the session drops still reach the meters and the waterfall.
    if (!session_->feed(samples)) {
        status_->setText(QString("%1 s of audio dropped: it came faster than it could be decoded")
                             .arg(session_->droppedSeconds(), 0, 'f', 1));
    }
    meters_->samplesArrived(samples);
    spectrum_->Feed(samples, [this](std::span<const float> row) { waterfall_->addRow(row); });
    const dsp::StreamLock& lock = session_->lock();
    meters_->decoderReported(lock);
    // When locked, the waterfall marks the tone the decoder holds and the signals it keeps clear
    // of; otherwise it marks the tone chosen in the field.
    if (lock.hold == dsp::StreamHold::Locked) {
        waterfall_->setFollowed(lock.toneHz, lock.otherSignalsHz);
    } else {
        waterfall_->setFollowed(chosenTone(), {});
    }
}

// A tick's worth of the recording, times the speed chosen; at its end the session finishes. A
// recording waits for the decoding rather than be dropped: the tick is skipped while it is behind.
void ReceiverWindow::playRecording() {
    const int speed = kSpeeds[static_cast<std::size_t>(speed_->currentIndex())];
    dsp::AudioFile& file = *recording_file_.file;
    // One tick of audio at the chosen speed, for example 48000 × 4 × 20 / 1000 = 3840 samples.
    std::vector<float> block(static_cast<std::size_t>(file.sampleRate()) * speed *
                             kPlayerTickMilliseconds / 1000);
    // Skipped before reading, so nothing is lost; the timer calls again a tick later.
    if (!session_->hasRoomFor(block.size())) {
        return;
    }
    // The block shrinks to what was read, which may be short at the end of the file.
    block.resize(file.Read(block));
    // An empty read is taken as the end of the recording.
    if (block.empty()) {
        stop();
        status_->setText(QStringLiteral("The recording has ended"));
        return;
    }
    played_ += static_cast<std::int64_t>(block.size());
    showPosition();
    feed(block);
}

// The datagrams waiting, up to kMostDatagramsAtOnce, fed as one block.
void ReceiverWindow::readDatagrams() {
    std::vector<float> block;
    // The cap keeps one burst from holding the window; `udp_` is checked each time round.
    for (int read = 0; read < kMostDatagramsAtOnce && udp_ && udp_->hasPendingDatagrams(); ++read) {
        QByteArray datagram(static_cast<qsizetype>(udp_->pendingDatagramSize()), Qt::Uninitialized);
        udp_->readDatagram(datagram.data(), datagram.size());
        // An odd size cannot be whole 16-bit samples, so the whole datagram is skipped.
        if (datagram.size() % 2 != 0) {
            status_->setText(QString("A datagram of %1 bytes is no 16-bit samples: skipped")
                                 .arg(datagram.size()));
            continue;
        }
        const std::span<const float> samples = pcm_->Convert(
            std::span<const char>(datagram.constData(), static_cast<std::size_t>(datagram.size())));
        // Copied into `block` before the next datagram is converted, so the span is not kept past
        // this round.
        block.insert(block.end(), samples.begin(), samples.end());
    }
    if (!block.empty()) {
        feed(block);
    }
}

}  // namespace quorix
