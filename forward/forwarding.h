#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

#include "archive_location.h"
#include "frame_archive.h"
#include "outbox.h"
#include "outbox_sender.h"
#include "station_settings.h"

class QThread;

namespace quorix {

class ForwardWorker;

// Forwards frames as they come: each goes into the outbox of the archive at `location`, then
// to the servers, on a thread of its own, so that the decoding never waits for the network
// or the outbox. What the servers did not take waits in the outbox, is tried again while the
// program runs, and by the next program that forwards.
class LiveForwarding : public QObject {
    Q_OBJECT
  public:
    // The outbox opened on the forwarding thread; empty, with the reason, when it cannot be.
    static std::unique_ptr<LiveForwarding> Start(const ArchiveLocation& location,
                                                 const StationSettings& station,
                                                 ForwardTiming timing, std::string& error);
    ~LiveForwarding() override;

    // From any thread: the frame's letters go into the outbox and out to the servers.
    void Forward(const ArchiveEntry& entry);
    // Tries every letter waiting once more, for `grace` at most, then stops the thread; how
    // the outbox stands then.
    OutboxStatus Finish(std::chrono::milliseconds grace);

  signals:
    // The letters waiting and the last answer, after each change.
    void statusChanged(qint64 waiting, const QString& lastAnswer);
    void problem(const QString& message);

  private:
    LiveForwarding();

    QThread* thread_;
    ForwardWorker* worker_ = nullptr;
    bool finished_ = false;
};

}  // namespace quorix
