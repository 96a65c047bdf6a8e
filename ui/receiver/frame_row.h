#pragma once

#include <QString>
#include <QStringList>

#include "beacon_frame.h"

namespace quorix {

// One frame of the receiver's session log: when it was received (UTC), the beacon's own time,
// its key values, and what is wrong with it.
struct FrameRow {
    QString text;
    QString problems;  // empty for a clean frame
    // The three lines as received; a line that never arrived is empty.
    QStringList lines;
};

FrameRow MakeFrameRow(const BeaconFrame& frame, qint64 receivedUtcMs);

}  // namespace quorix
