/*
 * Stores typed lines in the archive as one typed frame. linesChanged records the lines and
 * restarts the single-shot settle timer only when every line has its layout's character count and
 * differs from the last kept lines; any other edit stops it. The timeout, or a direct call, runs
 * keepNow, which stamps one entry with the current UTC milliseconds, adds it to the archive and
 * makes those lines the kept ones.
 */
#include "typed_frame_keeper.h"

#include <QDateTime>

#include <utility>
#include <vector>

#include "characters.h"
#include "frame_archive.h"

namespace quorix {

TypedFrameKeeper::TypedFrameKeeper(ArchiveOpener archive, QObject* parent)
    : QObject(parent), archive_(std::move(archive)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMilliseconds);
    connect(&settle_, &QTimer::timeout, this, &TypedFrameKeeper::keepNow);
}

void TypedFrameKeeper::linesShown(const Lines& lines) {
    kept_ = lines;
}

void TypedFrameKeeper::linesChanged(const Lines& lines) {
    lines_ = lines;
    // Starting an already running timer restarts it, so the 2000 ms wait counts from the last
    // qualifying edit.
    if (whole() && lines_ != kept_) {
        settle_.start();
    } else {
        settle_.stop();
    }
}

bool TypedFrameKeeper::whole() const {
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        if (CountCharacters(lines_[k]) != kBeaconLines[k].characters) {
            return false;
        }
    }
    return true;
}

void TypedFrameKeeper::keepNow() {
    settle_.stop();
    // Checked again because keepNow can be called directly, not only from the timer.
    if (!whole() || lines_ == kept_) {
        return;
    }
    ArchiveEntry entry;
    entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    entry.origin.kind = FrameSource::Typed;
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        entry.frame.lines[k].present = true;
        entry.frame.lines[k].text = lines_[k];
        entry.frame.lines[k].characters = CountCharacters(lines_[k]);
    }
    std::string error;
    FrameArchive* archive = archive_(error);
    // On failure kept_ is left as it was, so a later Save tries the same lines again.
    if (archive == nullptr || !archive->Add(std::vector{entry}, error)) {
        emit failed(QString::fromStdString(error));
        return;
    }
    kept_ = lines_;
    emit kept();
}

}  // namespace quorix
