#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <span>

#include "frame_assembler.h"
#include "heard_stream.h"
#include "stream_decoder.h"

namespace quorix {

class FrameArchive;

// One listening session: samples in, decided words and frames out as signals; each frame is
// kept in the archive as received live.
class ReceiverSession : public QObject {
    Q_OBJECT
  public:
    ReceiverSession(int sampleRate, QString source, FrameArchive* archive);

    void feed(std::span<const float> samples);
    // The end of the input: everything left is decided.
    void finish();
    const dsp::StreamLock& lock() const { return decoder_->lock(); }

  signals:
    void wordDecided(const QString& word, double seconds);
    void frameDecided(const QString& quo2, const QString& quo3, const QString& quo4,
                      double seconds);
    void archiveFailed(const QString& reason);

  private:
    void keep(const BeaconFrame& frame, const HeardTime& time);

    QString source_;
    FrameArchive* archive_;
    HeardFrameStream frames_;
    std::unique_ptr<dsp::StreamDecoder> decoder_;
};

}  // namespace quorix
