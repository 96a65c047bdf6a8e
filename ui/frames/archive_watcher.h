#pragma once

#include <QObject>
#include <QThread>

#include <memory>

#include "archive_location.h"

namespace quorix {

class FrameArchive;

// Tells when frames were added to the archive, by this program or another writing the same
// archive: the newest record's id, looked at about once a second on a thread of its own with a
// connection of its own, so that a busy archive never holds up the window.
class ArchiveWatcher : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLookMilliseconds = 1000;

    // `newestId`: the newest record the window has read, -1 when unknown (the first look
    // then only takes note).
    ArchiveWatcher(ArchiveLocation location, qint64 newestId, QObject* parent = nullptr);

    // The newest record's id in an archive, -1 when it cannot be read; 0 when it is empty.
    static qint64 NewestId(FrameArchive& archive);
    ~ArchiveWatcher() override;

  signals:
    void framesAdded();

  private:
    // On the watcher's thread.
    void look();

    ArchiveLocation location_;
    QThread thread_;
    QObject* looking_;  // lives on thread_, as do archive_ and its timer
    std::unique_ptr<FrameArchive> archive_;
    qint64 newestId_;
};

}  // namespace quorix
