#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "archive_location.h"
#include "frame_filter.h"

namespace quorix {

class FrameArchive;

// The points of a plot: for each channel asked for, its values over time (the beacon's own, or
// when the frames came in: the filter's time basis).
struct ChannelPoints {
    std::vector<int> channels;  // indices into ArchiveValueColumns()
    TimeBasis basis = TimeBasis::Received;
    std::vector<QList<QPointF>> points;  // one list a channel, oldest first
};

// Reads the points of the channels to plot on a thread of its own, with a connection of its
// own to the archive: every channel in one query, every n-th frame of a large archive. Only the
// newest request counts: one asked for while another runs ends the older at its next rows.
class ChannelPlotter : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMostPoints = 2000;  // a plot of more frames shows every n-th

    explicit ChannelPlotter(ArchiveLocation location, QObject* parent = nullptr);
    ~ChannelPlotter() override;

    void plot(const FrameFilter& filter, const std::vector<int>& channels);

  signals:
    void plotted(const quorix::ChannelPoints& points);
    void failed(const QString& reason);

  private:
    // On the plotter's thread.
    void read(const FrameFilter& filter, const std::vector<int>& channels, int request);
    bool superseded(int request) const { return request != newest_; }

    ArchiveLocation location_;
    std::atomic<int> newest_{0};
    QThread thread_;
    QObject* reading_;  // lives on thread_, as does archive_
    std::unique_ptr<FrameArchive> archive_;
};

}  // namespace quorix
