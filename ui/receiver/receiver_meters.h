#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <span>

class QLabel;
class QProgressBar;
class QTimer;

namespace quorix {

namespace dsp {
struct StreamLock;
}  // namespace dsp

// The level, the SNR, a clipping mark and what the decoder does now. They tell only what is
// heard now: with no samples for a moment (a stream or a recording ended), or digital silence,
// the level and the SNR read "no signal", as they do while not listening.
class ReceiverMeters : public QWidget {
    Q_OBJECT
  public:
    explicit ReceiverMeters(QWidget* parent = nullptr);

    void listening();
    void samplesArrived(std::span<const float> samples);
    void decoderReported(const dsp::StreamLock& lock);
    void stopped();

  private:
    void showSilence();
    bool hearing() const;

    QProgressBar* level_;
    QLabel* snr_;
    QLabel* clip_;
    QLabel* lock_;
    QTimer* freshness_;
    QElapsedTimer sinceSamples_;
    QElapsedTimer sinceClipped_;
    QString lastLocked_;
    bool listening_ = false;
    bool silent_ = true;
};

}  // namespace quorix
