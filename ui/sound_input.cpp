/*
 * Hears a Qt Multimedia input device: start picks a format, opens a QAudioSource and reads its
 * QIODevice on readyRead, turning the raw bytes into mono floats with PcmToMono and emitting them
 * as samplesArrived. A lost device is noticed in two ways: checkState, for a source that stopped
 * with an error, and checkDeviceListed, run on each audioInputsChanged and on a 500 ms timer while
 * recording. Both drain what is still buffered, stop, and emit lost. stop can be called any number
 * of times and leaves the object ready for another start.
 */
#include "sound_input.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <QTimer>

#include <optional>

#include "pcm_to_mono.h"

namespace quorix {
namespace {

// Qt's list of devices follows the audio server, but its signal of a change does not always
// come (a PulseAudio source unloaded): the list is looked at this often as well.
constexpr int kDeviceCheckMilliseconds = 500;

// The decoder takes floats or 16-bit integers; one channel where the device offers it.
std::optional<QAudioFormat> FormatFor(const QAudioDevice& device) {
    // Tried in this order: mono float, mono 16-bit, then the preferred channel count as float and
    // 16-bit; the first supported one wins. A device preferring mono is simply asked the same
    // twice.
    const QAudioFormat preferred = device.preferredFormat();
    for (const int channels : {1, preferred.channelCount()}) {
        for (const QAudioFormat::SampleFormat sample : {QAudioFormat::Float, QAudioFormat::Int16}) {
            QAudioFormat format = preferred;
            format.setChannelCount(channels);
            format.setSampleFormat(sample);
            if (device.isFormatSupported(format)) {
                return format;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

SoundInput::SoundInput(QObject* parent)
    : QObject(parent), devices_(new QMediaDevices(this)), deviceCheck_(new QTimer(this)) {
    connect(devices_, &QMediaDevices::audioInputsChanged, this, &SoundInput::checkDeviceListed);
    deviceCheck_->setInterval(kDeviceCheckMilliseconds);
    connect(deviceCheck_, &QTimer::timeout, this, &SoundInput::checkDeviceListed);
}

SoundInput::~SoundInput() {
    stop();
}

bool SoundInput::start(const QAudioDevice& device, QString& error) {
    // An earlier source is stopped and deleted, so a second start replaces it.
    stop();
    const std::optional<QAudioFormat> format = FormatFor(device);
    if (!format) {
        error = QString("The sound input %1 offers no format of floats or 16-bit samples")
                    .arg(device.description());
        return false;
    }
    device_ = device;
    source_ = new QAudioSource(device, *format, this);
    // The converter must match the chosen format's channel count and sample type, or the bytes
    // would be misread.
    pcm_ = std::make_unique<dsp::PcmToMono>(format->channelCount(),
                                            format->sampleFormat() == QAudioFormat::Float);
    connect(source_, &QAudioSource::stateChanged, this, &SoundInput::checkState);
    io_ = source_->start();
    if (io_ == nullptr || source_->error() != QAudio::NoError) {
        error = QString("The sound input %1 cannot be opened").arg(device.description());
        stop();
        return false;
    }
    // Connected only once the source is known to have started.
    connect(io_, &QIODevice::readyRead, this, &SoundInput::readSamples);
    deviceCheck_->start();
    return true;
}

void SoundInput::stop() {
    deviceCheck_->stop();
    if (source_ != nullptr) {
        // Disconnected first, so the state change that stopping causes cannot reach checkState
        // while source_ is still set.
        source_->disconnect(this);
        source_->stop();
        delete source_;
        source_ = nullptr;
        io_ = nullptr;
    }
}

// 0 while nothing is recording.
int SoundInput::sampleRate() const {
    return source_ != nullptr ? source_->format().sampleRate() : 0;
}

void SoundInput::readSamples() {
    // readyRead may still arrive after stop has cleared io_.
    if (io_ == nullptr) {
        return;
    }
    const QByteArray bytes = io_->readAll();
    if (!bytes.isEmpty()) {
        emit samplesArrived(pcm_->Convert(
            std::span<const char>(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    }
}

void SoundInput::checkState() {
    if (source_ != nullptr && source_->state() == QAudio::StoppedState &&
        source_->error() != QAudio::NoError) {
        // Read before stop, as stop clears io_ and the bytes still held would be lost.
        readSamples();
        stop();
        emit lost(QString("The sound input %1 stopped").arg(device_.description()));
    }
}

void SoundInput::checkDeviceListed() {
    if (source_ == nullptr) {
        return;
    }
    // Matched by id; the description only names the device in the message.
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.id() == device_.id()) {
            return;
        }
    }
    readSamples();
    stop();
    emit lost(QString("The sound input %1 is gone").arg(device_.description()));
}

}  // namespace quorix
