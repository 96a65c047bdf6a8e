/*
 * Polls the archive's newest id from a worker thread. A timer owned by looking_ calls look() once
 * a second; look() opens the archive read-only on its first success and compares ids, posting
 * framesAdded to the watcher's own thread when the id changes.
 */
#include "archive_watcher.h"

#include <QSqlQuery>
#include <QTimer>

#include <string>

#include "frame_archive.h"

namespace quorix {

ArchiveWatcher::ArchiveWatcher(ArchiveLocation location, qint64 newestId, QObject* parent)
    : QObject(parent), location_(std::move(location)), looking_(new QObject), newestId_(newestId) {
    // The timer is a child of looking_, so moving looking_ moves it too; thread_'s started signal
    // starts it, so it runs on that thread.
    auto* timer = new QTimer(looking_);
    timer->setInterval(kLookMilliseconds);
    connect(timer, &QTimer::timeout, looking_, [this] { look(); });
    looking_->moveToThread(&thread_);
    connect(&thread_, &QThread::started, timer, qOverload<>(&QTimer::start));
    thread_.start();
}

ArchiveWatcher::~ArchiveWatcher() {
    QMetaObject::invokeMethod(
        looking_,
        [this] {
            looking_->findChild<QTimer*>()->stop();
            archive_.reset();
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete looking_;
}

qint64 ArchiveWatcher::NewestId(FrameArchive& archive) {
    QSqlQuery newest(archive.database());
    if (!newest.exec(QStringLiteral("SELECT MAX(id) FROM frames")) || !newest.next()) {
        return -1;
    }
    // MAX(id) over an empty table is NULL, which reads as 0.
    return newest.value(0).isNull() ? 0 : newest.value(0).toLongLong();
}

void ArchiveWatcher::look() {
    std::string error;
    if (!archive_ &&
        !(archive_ = FrameArchive::Open(location_, error, FrameArchive::Access::Read))) {
        return;  // not there yet, or away for now: looked for again next time
    }
    const qint64 id = NewestId(*archive_);
    if (id < 0) {
        return;
    }
    if (newestId_ >= 0 && id != newestId_) {
        QMetaObject::invokeMethod(this, &ArchiveWatcher::framesAdded, Qt::QueuedConnection);
    }
    newestId_ = id;
}

}  // namespace quorix
