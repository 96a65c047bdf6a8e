/*
 * Runs plot requests on a worker thread: plot() numbers each request and queues read() to
 * reading_, which lives on thread_. read() opens the archive once and keeps it, counts the
 * filtered frames, reads one row in every step and sorts each channel's points by time. Results
 * and failures are posted back to the plotter's own thread and dropped there if a newer request
 * has begun.
 */
#include "channel_plotter.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <string>

#include "frame_archive.h"

namespace quorix {
namespace {

constexpr int kRowsBetweenLooks = 1000;  // rows read before looking for a newer request

QString ColumnName(int channel) {
    const std::string_view column = ArchiveValueColumns()[static_cast<std::size_t>(channel)];
    return QString::fromLatin1(column.data(), static_cast<qsizetype>(column.size()));
}

}  // namespace

ChannelPlotter::ChannelPlotter(ArchiveLocation location, QObject* parent)
    : QObject(parent), location_(std::move(location)), reading_(new QObject) {
    reading_->moveToThread(&thread_);
    thread_.start();
}

ChannelPlotter::~ChannelPlotter() {
    // Raising newest_ makes every queued or running read superseded before the archive is closed
    // on its own thread.
    ++newest_;  // whatever runs ends at its next rows
    QMetaObject::invokeMethod(
        reading_, [this] { archive_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete reading_;
}

void ChannelPlotter::plot(const FrameFilter& filter, const std::vector<int>& channels) {
    // The filter and channels are captured by value, so the caller's copies may change at once.
    const int request = ++newest_;
    QMetaObject::invokeMethod(
        reading_, [this, filter, channels, request] { read(filter, channels, request); },
        Qt::QueuedConnection);
}

void ChannelPlotter::read(const FrameFilter& filter, const std::vector<int>& channels,
                          int request) {
    const auto fail = [this, request](const QString& reason) {
        // Errors are posted back and emitted only if no newer request has arrived meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, request, reason] {
                if (!superseded(request)) {
                    emit failed(reason);
                }
            },
            Qt::QueuedConnection);
    };
    if (superseded(request)) {
        return;
    }
    std::string error;
    if (!archive_ && !(archive_ = FrameArchive::Open(location_, error))) {
        fail(QString::fromStdString(error));
        return;
    }
    // With no channels, a result with no points is posted without running any query.
    ChannelPoints result{channels, filter.basis, std::vector<QList<QPointF>>(channels.size())};
    if (!channels.empty()) {
        QSqlQuery count(archive_->database());
        count.prepare("SELECT COUNT(*) FROM frames" + filter.clause());
        filter.bind(count);
        if (!count.exec() || !count.next()) {
            fail(count.lastError().text());
            return;
        }
        // Integer division: 5000 frames give step 2, about 2500 points; 3999 frames give step 1,
        // every frame.
        const qint64 step = std::max<qint64>(1, count.value(0).toLongLong() / kMostPoints);
        QString columns;
        for (const int channel : channels) {
            columns += ", " + ColumnName(channel);
        }
        // In the table's own order, sorted afterwards: no sort of the whole archive.
        QSqlQuery points(archive_->database());
        points.setForwardOnly(true);
        points.prepare(
            "SELECT " + filter.timeColumn() + columns + " FROM frames" + filter.clause() +
            QString(" AND %1 IS NOT NULL AND id % %2 = 0").arg(filter.timeColumn()).arg(step));
        filter.bind(points);
        if (!points.exec()) {
            fail(points.lastError().text());
            return;
        }
        for (int row = 1; points.next(); ++row) {
            // Supersession is checked every 1000 rows, so an outdated read stops within that many
            // rows.
            if (row % kRowsBetweenLooks == 0 && superseded(request)) {
                return;
            }
            const auto time = static_cast<qreal>(points.value(0).toLongLong());
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const QVariant value = points.value(static_cast<int>(c + 1));
                // A null value is skipped for that channel only, so the series may differ in
                // length.
                if (!value.isNull()) {
                    result.points[c].append(QPointF(time, value.toDouble()));
                }
            }
        }
        for (QList<QPointF>& series : result.points) {
            std::sort(series.begin(), series.end(),
                      [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, request, result = std::move(result)] {
            if (!superseded(request)) {
                emit plotted(result);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace quorix
