#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "frame_archive.h"
#include "frame_assembler.h"
#include "heard_stream.h"
#include "stream_decoder.h"

namespace quorix {

class FrameArchive;

// One listening session: samples in, decided words and frames out as signals; each frame is
// kept in the archive as received live. The decoding runs on a thread of its own, so that
// neither the window nor the sound input waits for it; the signals and the archive stay on
// the thread that made the session. At most kMostQueuedSeconds of audio wait for the decoding:
// what comes beyond (a sender far faster than real time) is dropped and counted, so memory
// stays bounded however fast samples come.
class ReceiverSession : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMostQueuedSeconds = 60;

    ReceiverSession(int sampleRate, QString source, FrameArchive* archive);
    ~ReceiverSession() override;

    // False, with the samples dropped and counted, when the queue has no room for them.
    bool feed(std::span<const float> samples);
    // Whether so many samples would be queued now rather than dropped.
    bool hasRoomFor(std::size_t samples) const;
    // The seconds of audio dropped so far.
    double droppedSeconds() const;
    // The end of the input: everything left is decided, and signalled before this returns.
    void finish();
    // What the decoder had locked onto when it last reported.
    const dsp::StreamLock& lock() const { return lock_; }
    // The tone the decoder starts from and follows, and the speed it reads at; none: found
    // by itself. Taken in order with the samples fed.
    void follow(std::optional<double> toneHz);
    void readAt(std::optional<double> wpm);

  signals:
    // A word, or with `goesOn` the rest of the word before it.
    void wordDecided(const QString& word, double seconds, bool goesOn);
    // A frame as kept in the archive: received at this moment (UTC), started at `seconds`.
    void frameDecided(const quorix::BeaconFrame& frame, qint64 receivedUtcMs, double seconds);
    void archiveFailed(const QString& reason);
    void frameKept(const quorix::ArchiveEntry& entry);

  private:
    // Runs on the session's own thread, with what it decided, once the decoding has got there.
    void report(std::function<void()> step);
    void keep(const BeaconFrame& frame, const HeardTime& time, double snrDb);
    void onDecodingThread(std::function<void()> step);

    const int sampleRate_;
    std::atomic<std::int64_t> queued_{0};  // samples posted to the decoding, not yet decoded
    std::int64_t dropped_ = 0;
    QString source_;
    FrameArchive* archive_;
    dsp::StreamLock lock_;
    QThread thread_;
    QObject* decoding_;  // lives on thread_: what runs there is invoked on it
    HeardFrameStream frames_;
    std::unique_ptr<dsp::StreamDecoder> decoder_;
};

}  // namespace quorix
