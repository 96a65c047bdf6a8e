// Writes the README's pictures of the frames window: a month of passes, as a station logs them,
// kept in a scratch archive; the window with four channels plotted over the month, and the plot
// of the last pass alone.
//   frames_screenshots OUTPUT-FOLDER   (on an X display; scripts/screenshot.sh runs it)
#include <QApplication>
#include <QChart>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtPlugin>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_archive.h"
#include "frames_window.h"
#include "plot_view.h"

Q_IMPORT_PLUGIN(QuorixWindowsPlugin)

namespace {

constexpr int kPasses = 24;
constexpr int kFramesPerPass = 9;
constexpr qint64 kFrameMs = 20'000;

QString Hex(double value) {
    const int byte = std::clamp(static_cast<int>(std::lround(value)), 0, 255);
    return QString("%1").arg(byte, 2, 16, QChar('0')).toUpper();
}

// A frame of pass `pass`, frame `frame`: temperatures swinging with the sun on each face, the
// battery draining slowly through the pass; one frame with a byte turned to FF on the air.
quorix::ArchiveEntry Frame(qint64 receivedUtcMs, int pass, int frame) {
    const QDateTime jst = QDateTime::fromMSecsSinceEpoch(receivedUtcMs, Qt::UTC).addSecs(9 * 3600);
    const double season = std::sin(pass * 0.4);
    QString quo3;
    for (int face = 0; face < 8; ++face) {
        // About 20 degC: 81; each step of the byte is 2.4 degC the colder.
        quo3 += Hex(82 + 7 * std::sin(face + frame * 0.2 + pass) - 3 * season);
    }
    // The batteries near 7.7 V (197), the regulated lines near 5 V (211) and 5.5 V (232).
    QString quo4 = Hex(200 - frame * 0.6 + 3 * season) + Hex(196 + 2 * season) +
                   Hex(211 + std::sin(frame)) + Hex(232 + std::cos(frame));
    if (pass == kPasses / 2 && frame == 4) {
        quo3.replace(14, 2, "FF");
    }
    const std::string lines[] = {(QString::number(jst.date().month(), 16).toUpper() +
                                  jst.toString("ddhhmmss") + Hex(80 + 30 * std::sin(frame * 0.7)))
                                     .toStdString(),
                                 quo3.toStdString(), quo4.toStdString()};
    quorix::ArchiveEntry entry;
    entry.receivedUtcMs = receivedUtcMs;
    entry.origin.kind = quorix::FrameSource::Log;
    entry.origin.name = "station.log";
    entry.origin.line = pass * 100 + frame;
    for (std::size_t k = 0; k < quorix::kBeaconLineCount; ++k) {
        entry.frame.lines[k] = {true, lines[k], lines[k].size(), false};
    }
    return entry;
}

std::vector<quorix::ArchiveEntry> MonthOfPasses() {
    const qint64 start = QDateTime(QDate(2026, 11, 10), QTime(3, 14), Qt::UTC).toMSecsSinceEpoch();
    std::vector<quorix::ArchiveEntry> entries;
    for (int pass = 0; pass < kPasses; ++pass) {
        // Passes come about every 30 hours, at shifting times of day.
        const qint64 passStart = start + pass * qint64{30} * 3'600'000 + (pass % 3) * 5'400'000;
        for (int frame = 0; frame < kFramesPerPass; ++frame) {
            entries.push_back(Frame(passStart + frame * kFrameMs, pass, frame));
        }
    }
    return entries;
}

// Runs the events until the plot shows a new chart, or a while has passed.
void WaitForPlot(quorix::FramesWindow& window, const QChart* before) {
    QElapsedTimer waited;
    waited.start();
    while (window.plot()->chart() == before && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: frames_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir scratch;
    quorix::ArchiveLocation location;
    location.path = scratch.filePath("frames.sqlite").toStdString();
    std::string error;
    const auto archive = quorix::FrameArchive::Open(location, error);
    if (!archive || !archive->Add(MonthOfPasses(), error)) {
        std::fprintf(stderr, "frames_screenshots: %s\n", error.c_str());
        return 1;
    }
    quorix::FramesWindow window(*archive);
    window.resize(1280, 860);
    window.show();
    auto* channels = window.findChild<QListWidget*>(QStringLiteral("PlotChannels"));
    const QChart* before = window.plot()->chart();
    for (const int channel : {1, 8, 9, 11}) {
        channels->item(channel)->setCheckState(Qt::Checked);
    }
    WaitForPlot(window, before);
    const QString whole = output.filePath("frames-window.png");
    const QString pass = output.filePath("frames-plot-pass.png");
    before = window.plot()->chart();
    bool saved = window.grab().save(whole);
    window.choosePeriod(quorix::FramesWindow::Period::LastPass);
    WaitForPlot(window, before);
    saved = saved && window.savePlotTo(pass).isEmpty();
    std::printf("wrote %s\nwrote %s\n", qPrintable(whole), qPrintable(pass));
    return saved ? 0 : 1;
}
