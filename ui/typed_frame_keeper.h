#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <string>

#include "telemetry_layout.h"

namespace quorix {

class FrameArchive;

// Keeps a frame typed into the window in the archive: once its three lines are whole and have
// stood unchanged for a moment (typing goes on, corrections come), or at once on "Save"; the
// same lines are not kept twice in a row.
class TypedFrameKeeper : public QObject {
    Q_OBJECT
  public:
    TypedFrameKeeper(FrameArchive& archive, QObject* parent);

    void linesChanged(const std::array<std::string, kBeaconLineCount>& lines);
    void keepNow();

  signals:
    void kept();
    void failed(const QString& reason);

  private:
    bool whole() const;

    static constexpr int kSettleMilliseconds = 2000;
    FrameArchive& archive_;
    QTimer settle_;
    std::array<std::string, kBeaconLineCount> lines_;
    std::array<std::string, kBeaconLineCount> kept_;
};

}  // namespace quorix
