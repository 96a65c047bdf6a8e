/*
 * Runs a decoder off the calling thread and brings its results back. `feed` copies each block into
 * a closure queued on `decoding_`, an object living on `thread_`, where the decoder runs; each
 * word or frame the decoder produces is wrapped by `report` into a closure queued back onto the
 * session's own thread, where the signals are emitted and frames archived. `queued_` is the only
 * counter touched from both threads: it is raised when a block is posted and lowered once that
 * block is decoded, and it bounds the backlog. `follow` and `readAt` use the same queue as the
 * samples. `finish` blocks until the decoder has flushed, then delivers what it reported.
 */
#include "receiver_session.h"

#include <QCoreApplication>
#include <QDateTime>

#include <vector>

#include "beacon_decoder_settings.h"
#include "frame_archive.h"

namespace quorix {

ReceiverSession::ReceiverSession(int sampleRate, QString source, FrameArchive* archive)
    : sampleRate_(sampleRate),
      source_(std::move(source)),
      archive_(archive),
      decoding_(new QObject),
      frames_(source_.toStdString(), [this](const BeaconFrame& frame, const HeardTime& time) {
          // Read before the report is queued, so the SNR kept is the decoder's when the frame is
          // decided, not when the report later runs.
          const double snrDb = decoder_->lock().snrDb;
          report([this, frame, time, snrDb] { keep(frame, time, snrDb); });
      }) {
    decoder_ = std::make_unique<dsp::StreamDecoder>(
        sampleRate, BeaconDecoderSettingsForAudio(false), [this](const dsp::StreamedWord& word) {
            const QString text = QString::fromStdString(word.text);
            const double start = word.startSeconds;
            const bool goesOn = word.goesOnFromTheLast;
            report([this, text, start, goesOn] { emit wordDecided(text, start, goesOn); });
            // The text goes to the frame stream after the word is reported; the stream calls back
            // into the lambda above when a frame is complete.
            frames_.Add({word.text, word.startSeconds, word.endSeconds});
        });
    // `decoding_` has no parent, so it can be moved to the thread; the destructor deletes it once
    // the thread has stopped.
    decoding_->moveToThread(&thread_);
    thread_.start();
}

ReceiverSession::~ReceiverSession() {
    thread_.quit();
    thread_.wait();
    // Deleted only after `wait` returns, so nothing is running on it then.
    delete decoding_;
}

bool ReceiverSession::feed(std::span<const float> samples) {
    if (!hasRoomFor(samples.size())) {
        dropped_ += static_cast<std::int64_t>(samples.size());
        return false;
    }
    // Raised before posting, so a second call to `feed` already counts this block against the
    // room.
    queued_ += static_cast<std::int64_t>(samples.size());
    QMetaObject::invokeMethod(
        decoding_,
        [this, block = std::vector<float>(samples.begin(), samples.end())] {
            decoder_->Feed(block);
            // Lowered only after `Feed` returns, so a block holds its room until decoded. For
            // example, at 48000 Hz the limit is 48000 × 60 = 2,880,000 samples.
            queued_ -= static_cast<std::int64_t>(block.size());
            const dsp::StreamLock lock = decoder_->lock();
            report([this, lock] { lock_ = lock; });
        },
        Qt::QueuedConnection);
    return true;
}

bool ReceiverSession::hasRoomFor(std::size_t samples) const {
    return queued_ + static_cast<std::int64_t>(samples) <=
           std::int64_t{sampleRate_} * kMostQueuedSeconds;
}

double ReceiverSession::droppedSeconds() const {
    return static_cast<double>(dropped_) / sampleRate_;
}

void ReceiverSession::finish() {
    QMetaObject::invokeMethod(
        decoding_,
        [this] {
            decoder_->Finish();
            frames_.Finish();
        },
        Qt::BlockingQueuedConnection);
    // The blocking call returns once the decoder and frame stream have flushed; the reports they
    // queued to this object are then delivered here, so the signals arrive before `finish`
    // returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void ReceiverSession::follow(std::optional<double> toneHz) {
    onDecodingThread([this, toneHz] { decoder_->Follow(toneHz); });
}

void ReceiverSession::readAt(std::optional<double> wpm) {
    onDecodingThread([this, wpm] { decoder_->ReadAt(wpm); });
}

void ReceiverSession::onDecodingThread(std::function<void()> step) {
    QMetaObject::invokeMethod(decoding_, std::move(step), Qt::QueuedConnection);
}

void ReceiverSession::report(std::function<void()> step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void ReceiverSession::keep(const BeaconFrame& frame, const HeardTime& time, double snrDb) {
    const qint64 receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    emit frameDecided(frame, receivedUtcMs, time.startSeconds);
    ArchiveEntry entry;
    entry.receivedUtcMs = receivedUtcMs;
    entry.origin.kind = FrameSource::Live;
    entry.origin.name = source_.toStdString();
    entry.origin.offsetSeconds = time.startSeconds;
    entry.origin.snrDb = snrDb;
    entry.frame = frame;
    emit frameKept(entry);
    if (!archive_) {
        return;
    }
    std::string error;
    if (!archive_->Add(std::vector{entry}, error)) {
        emit archiveFailed(QString::fromStdString(error));
    }
}

}  // namespace quorix
