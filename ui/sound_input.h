#pragma once

#include <QAudioDevice>
#include <QObject>
#include <QString>

#include <memory>
#include <span>

class QAudioSource;
class QIODevice;
class QMediaDevices;
class QTimer;

namespace quorix {

namespace dsp {
class PcmToMono;
}  // namespace dsp

// A sound input device listed by Qt Multimedia, heard as mono floats. Where the device goes
// away (unplugged, its server gone) it hands what it still holds, says so once and stops,
// rather than hear whatever device the audio server moves the recording to.
class SoundInput : public QObject {
    Q_OBJECT
  public:
    explicit SoundInput(QObject* parent = nullptr);
    ~SoundInput() override;

    // Starts recording from the device; false with the reason when it cannot.
    bool start(const QAudioDevice& device, QString& error);
    void stop();
    int sampleRate() const;

  signals:
    void samplesArrived(std::span<const float> samples);
    void lost(const QString& reason);

  private:
    void readSamples();
    void checkState();
    void checkDeviceListed();

    QAudioDevice device_;
    QMediaDevices* devices_;
    QTimer* deviceCheck_;
    QAudioSource* source_ = nullptr;
    QIODevice* io_ = nullptr;
    std::unique_ptr<dsp::PcmToMono> pcm_;
};

}  // namespace quorix
