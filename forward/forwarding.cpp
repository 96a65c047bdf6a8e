/*
 * Runs the forwarding on a thread of its own. LiveForwarding owns a QThread and a ForwardWorker
 * moved onto it. Start blocks until the worker has opened the archive, outbox, sender and poll
 * timer on that thread. Forward queues Add calls, each of which stores a frame's letters and
 * starts a round. Finish queues the worker's Finish, waits on a semaphore that the worker releases
 * after a last round over every waiting letter or at the deadline, and then stops the thread,
 * which deletes the worker.
 */
#include "forwarding.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include "sids_form.h"

namespace quorix {

// A letter waiting is looked for this often, for the retries that fall due.
constexpr std::chrono::milliseconds kPollInterval{1000};

// The forwarding thread's side: the outbox, the sender and the clock that tries again.
class ForwardWorker : public QObject {
    Q_OBJECT
  public:
    ForwardWorker(const StationSettings& station, ForwardTiming timing)
        : station_(station), timing_(timing) {}

    // Runs on the forwarding thread through Start's blocking call. Everything it makes therefore
    // lives on that thread: the sender and timer are parented to the worker, and the archive and
    // outbox are owned by it. On failure `error` holds FrameArchive::Open's reason and nothing
    // else is built.
    bool Open(const ArchiveLocation& location, std::string& error) {
        archive_ = FrameArchive::Open(location, error);
        if (!archive_) {
            return false;
        }
        outbox_ = std::make_unique<Outbox>(*archive_);
        sender_ = new OutboxSender(*archive_, timing_, station_.caFile, this);
        sender_->UsePasswordsOf(station_.servers);
        connect(sender_, &OutboxSender::problem, this, &ForwardWorker::problem);
        connect(sender_, &OutboxSender::answered, this, [this](const QString& answer) {
            lastAnswer_ = answer;
            ReportStatus();
        });
        connect(sender_, &OutboxSender::roundDone, this, &ForwardWorker::RoundDone);
        poll_ = new QTimer(this);
        poll_->setInterval(kPollInterval);
        // Each tick asks only for letters now due; SendRound returns at once while a round is
        // under way, so ticks never stack rounds.
        connect(poll_, &QTimer::timeout, this, [this] { sender_->SendRound(false); });
        poll_->start();
        OutboxStatus status;
        // Reads the last answer stored by earlier runs, so the first status shown is not blank.
        if (outbox_->Status(status, error)) {
            lastAnswer_ = QString::fromStdString(status.lastAnswer);
        }
        // A zero-delay shot runs once the thread's event loop regains control, after Open has
        // returned and Start's blocking call has been released.
        QTimer::singleShot(0, this, [this] {
            ReportStatus();
            sender_->SendRound(false);
        });
        return true;
    }

    void Add(const ArchiveEntry& entry) {
        // LettersFor gives no letters for a frame that is not forwarded; the status is still
        // reported and a round still tried.
        const std::vector<OutboxLetter> letters = LettersFor(entry, station_, QUORIX_VERSION);
        std::string error;
        if (!letters.empty() && !outbox_->Add(letters, error)) {
            emit problem(QString::fromStdString(error));
        }
        ReportStatus();
        // If a round is already running this call does nothing; the new letters are picked up by a
        // later round or poll.
        sender_->SendRound(false);
    }

    // A last round over every letter waiting, cut short at `grace`; `done` released then.
    void Finish(std::chrono::milliseconds grace, QSemaphore* done, OutboxStatus* status) {
        done_ = done;
        status_ = status;
        // No ordinary rounds after this point; only the final round may start.
        poll_->stop();
        // When `grace` runs out, the sender is aborted, and finalStarted_ is set so that the
        // aborted round's roundDone releases rather than starting the final round. If nothing is
        // posting, the release happens here at once. With zero grace this fires on the next event
        // loop pass.
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] {
            finalStarted_ = true;
            sender_->Abort();
            if (!sender_->busy()) {
                Release();
            }
        });
        deadline->start(grace);
        // When the sender is idle the final round starts now; when busy, the running round's
        // roundDone starts it.
        finalWanted_ = true;
        if (!sender_->busy()) {
            RoundDone();
        }
    }

  signals:
    void statusChanged(qint64 waiting, const QString& lastAnswer);
    void problem(const QString& message);

  private:
    // Ignores rounds ended before Finish. After Finish, the first roundDone starts a round over
    // every waiting letter, and the second, that round's end, releases the caller.
    void RoundDone() {
        if (!finalWanted_) {
            return;
        }
        if (!finalStarted_) {
            finalStarted_ = true;
            sender_->SendRound(true);
            return;
        }
        Release();
    }

    // Both the deadline and the final round's end may reach here; clearing done_ makes the release
    // happen once. The status is filled before release because it lives on the waiting caller's
    // stack.
    void Release() {
        if (!done_) {
            return;
        }
        std::string error;
        outbox_->Status(*status_, error);
        done_->release();
        done_ = nullptr;
    }

    void ReportStatus() {
        OutboxStatus status;
        std::string error;
        if (outbox_->Status(status, error)) {
            emit statusChanged(status.waiting, lastAnswer_);
        }
    }

    StationSettings station_;
    ForwardTiming timing_;
    std::unique_ptr<FrameArchive> archive_;
    std::unique_ptr<Outbox> outbox_;
    OutboxSender* sender_ = nullptr;
    QTimer* poll_ = nullptr;
    QString lastAnswer_;
    bool finalWanted_ = false;
    bool finalStarted_ = false;
    QSemaphore* done_ = nullptr;
    OutboxStatus* status_ = nullptr;
};

// The thread has no parent; the destructor deletes it after it has stopped.
LiveForwarding::LiveForwarding() : thread_(new QThread()) {}

std::unique_ptr<LiveForwarding> LiveForwarding::Start(const ArchiveLocation& location,
                                                      const StationSettings& station,
                                                      ForwardTiming timing, std::string& error) {
    std::unique_ptr<LiveForwarding> forwarding(new LiveForwarding());
    auto* worker = new ForwardWorker(station, timing);
    // Moved before the thread starts; when the thread finishes, deleteLater removes the worker.
    worker->moveToThread(forwarding->thread_);
    QObject::connect(forwarding->thread_, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(worker, &ForwardWorker::statusChanged, forwarding.get(),
                     &LiveForwarding::statusChanged);
    QObject::connect(worker, &ForwardWorker::problem, forwarding.get(), &LiveForwarding::problem);
    forwarding->thread_->start();
    bool opened = false;
    // The caller waits until Open has run on the forwarding thread, which is why `opened` and
    // `error` can be captured by reference.
    QMetaObject::invokeMethod(
        worker, [&] { opened = worker->Open(location, error); }, Qt::BlockingQueuedConnection);
    // Returning empty destroys `forwarding`. Its destructor finds worker_ unset, so it only quits
    // and waits for the thread, whose finished signal deletes the worker.
    if (!opened) {
        return nullptr;  // the thread stopped, the worker deleted with it
    }
    // Set only after a successful Open; Finish posts to the worker only when it is set.
    forwarding->worker_ = worker;
    return forwarding;
}

LiveForwarding::~LiveForwarding() {
    // Zero grace: the final round is cut short at the next event loop pass, then the thread is
    // deleted.
    Finish(std::chrono::milliseconds(0));
    delete thread_;
}

void LiveForwarding::Forward(const ArchiveEntry& entry) {
    if (finished_) {
        return;
    }
    ForwardWorker* worker = worker_;
    // The entry is copied into the lambda, so the caller's may go away before Add runs. Frames
    // forwarded after Finish are dropped.
    QMetaObject::invokeMethod(
        worker, [worker, entry] { worker->Add(entry); }, Qt::QueuedConnection);
}

// Only the first call does the work; later calls return a default OutboxStatus.
OutboxStatus LiveForwarding::Finish(std::chrono::milliseconds grace) {
    OutboxStatus status;
    if (finished_) {
        return status;
    }
    finished_ = true;
    if (worker_) {
        QSemaphore done;
        ForwardWorker* worker = worker_;
        QMetaObject::invokeMethod(
            worker, [worker, grace, &done, &status] { worker->Finish(grace, &done, &status); },
            Qt::QueuedConnection);
        // Blocks the calling thread until the worker's Release. Called from the forwarding thread
        // itself, the queued Finish could never run while this waits.
        done.acquire();
    }
    // Quitting ends the event loop; the finished signal then deletes the worker before wait
    // returns.
    thread_->quit();
    thread_->wait();
    return status;
}

}  // namespace quorix

#include "forwarding.moc"
