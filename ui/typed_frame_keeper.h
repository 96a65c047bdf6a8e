#pragma once

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <string>

#include "telemetry_layout.h"

namespace quorix {

class FrameArchive;

// Keeps a frame typed into the window in the archive: once its three lines are whole and have
// stood unchanged for a moment (typing goes on, corrections come), or at once on "Save"; the
// same lines are not kept twice in a row. The archive is asked for only when a frame is kept.
class TypedFrameKeeper : public QObject {
    Q_OBJECT
  public:
    using Lines = std::array<std::string, kBeaconLineCount>;
    // The archive to keep frames in; null, with the reason, when it cannot be opened.
    using ArchiveOpener = std::function<FrameArchive*(std::string& error)>;

    TypedFrameKeeper(ArchiveOpener archive, QObject* parent);

    void linesChanged(const Lines& lines);
    // Lines about to be shown again from the archive: they count as kept, so that looking at a
    // frame never stores it once more.
    void linesShown(const Lines& lines);
    void keepNow();

  signals:
    void kept();
    void failed(const QString& reason);

  private:
    bool whole() const;

    static constexpr int kSettleMilliseconds = 2000;
    ArchiveOpener archive_;
    QTimer settle_;
    Lines lines_;
    Lines kept_;
};

}  // namespace quorix
