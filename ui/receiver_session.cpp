#include "receiver_session.h"

#include <QDateTime>

#include <vector>

#include "beacon_decoder_settings.h"
#include "frame_archive.h"

namespace quorix {

ReceiverSession::ReceiverSession(int sampleRate, QString source, FrameArchive* archive)
    : source_(std::move(source)),
      archive_(archive),
      frames_(source_.toStdString(),
              [this](const BeaconFrame& frame, const HeardTime& time) { keep(frame, time); }) {
    decoder_ = std::make_unique<dsp::StreamDecoder>(
        sampleRate, BeaconDecoderSettingsForAudio(false), [this](const dsp::StreamedWord& word) {
            emit wordDecided(QString::fromStdString(word.text), word.startSeconds);
            frames_.Add({word.text, word.startSeconds, word.endSeconds});
        });
}

void ReceiverSession::feed(std::span<const float> samples) {
    decoder_->Feed(samples);
}

void ReceiverSession::finish() {
    decoder_->Finish();
    frames_.Finish();
}

void ReceiverSession::keep(const BeaconFrame& frame, const HeardTime& time) {
    const auto text = [&](BeaconLine line) { return QString::fromStdString(frame[line].text); };
    emit frameDecided(text(BeaconLine::Quo2), text(BeaconLine::Quo3), text(BeaconLine::Quo4),
                      time.startSeconds);
    if (!archive_) {
        return;
    }
    ArchiveEntry entry;
    entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    entry.origin.kind = FrameSource::Live;
    entry.origin.name = source_.toStdString();
    entry.origin.offsetSeconds = time.startSeconds;
    entry.origin.snrDb = decoder_->lock().snrDb;
    entry.frame = frame;
    std::string error;
    if (!archive_->Add(std::vector{entry}, error)) {
        emit archiveFailed(QString::fromStdString(error));
    }
}

}  // namespace quorix
