/*
 * Keeps one LiveForwarding in step with the stored station settings: ready loads them on each
 * call, drops forwarding with the reason when it is off, keeps the running one while the compared
 * settings are unchanged, and otherwise starts a new one on the outbox. forward calls ready before
 * each entry, so an entry is dropped whenever forwarding is off or cannot start. The status of the
 * running forwarding is reworded and emitted again as statusChanged, which OutboxStatusLabel shows
 * as its text.
 */
#include "station_forwarding.h"

#include <QTimer>

#include "forwarding.h"

namespace quorix {

// A zero-delay single shot runs once the event loop is running.
StationForwarding::StationForwarding(ArchiveLocation outbox, QObject* parent)
    : QObject(parent), outbox_(std::move(outbox)) {
    // Letters left waiting by an earlier run go out as soon as the window is there.
    QTimer::singleShot(0, this, [this] { ready(); });
}

StationForwarding::~StationForwarding() = default;

bool StationForwarding::ready() {
    const StationSettings settings = LoadStationSettings();
    const std::string off =
        settings.enabled ? ForwardingOffReason(settings) : "off in the Station settings";
    if (!off.empty()) {
        live_.reset();
        emit statusChanged(QString::fromStdString("Forwarding: " + off));
        return false;
    }
    // enabled is left out, as a disabled setting has already returned above.
    const bool same =
        live_ && settings.callsign == settings_.callsign &&
        settings.position == settings_.position && settings.noradId == settings_.noradId &&
        settings.servers == settings_.servers && settings.withProblems == settings_.withProblems &&
        settings.caFile == settings_.caFile;
    if (same) {
        return true;
    }
    // The old forwarding is dropped before a new one starts on the same outbox.
    live_.reset();
    settings_ = settings;
    std::string error;
    live_ = LiveForwarding::Start(outbox_, settings_, ForwardTiming{}, error);
    if (!live_) {
        emit statusChanged(QString::fromStdString("Forwarding: cannot keep frames in " +
                                                  outbox_.Describe() + ": " + error));
        return false;
    }
    // These connections go with the LiveForwarding they were made on when it is destroyed, so each
    // new one gets its own.
    connect(
        live_.get(), &LiveForwarding::statusChanged, this,
        [this](qint64 waiting, const QString& lastAnswer) {
            emit statusChanged(QString("%1 frames wait to be forwarded").arg(waiting) +
                               (lastAnswer.isEmpty() ? QString() : "; last answer: " + lastAnswer));
        });
    connect(live_.get(), &LiveForwarding::problem, this,
            [this](const QString& message) { emit statusChanged("Forwarding: " + message); });
    return true;
}

void StationForwarding::forward(const ArchiveEntry& entry) {
    if (ready()) {
        live_->Forward(entry);
    }
}

OutboxStatusLabel::OutboxStatusLabel(StationForwarding* forwarding, QWidget* parent)
    : QLabel(parent) {
    setObjectName(QStringLiteral("OutboxStatus"));
    setWordWrap(true);
    // Shows each status as it is emitted; it stays empty until the first one.
    connect(forwarding, &StationForwarding::statusChanged, this, &QLabel::setText);
}

}  // namespace quorix
