#pragma once

#include <QLabel>
#include <QObject>
#include <QString>

#include <memory>

#include "archive_location.h"
#include "frame_archive.h"
#include "station_settings.h"

namespace quorix {

class LiveForwarding;

// The receiver's forwarding: each frame it keeps goes to the station's servers where the
// station settings say so, read again for each frame so that a change in the Station dialog
// counts from the next frame on. The frames wait in the outbox of the window's archive.
class StationForwarding : public QObject {
    Q_OBJECT
  public:
    StationForwarding(ArchiveLocation outbox, QObject* parent = nullptr);
    ~StationForwarding() override;

    void forward(const ArchiveEntry& entry);

  signals:
    void statusChanged(const QString& status);

  private:
    bool ready();

    ArchiveLocation outbox_;
    StationSettings settings_;
    std::unique_ptr<LiveForwarding> live_;
};

// "2 frames wait; last answer: HTTP 201 Created from ...", or why forwarding is off.
class OutboxStatusLabel : public QLabel {
    Q_OBJECT
  public:
    OutboxStatusLabel(StationForwarding* forwarding, QWidget* parent = nullptr);
};

}  // namespace quorix
