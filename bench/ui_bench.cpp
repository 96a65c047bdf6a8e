#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "form1.h"
#include "frame_archive.h"
#include "frames_window.h"

namespace {

// One keystroke into the QUO3 box, from the key event until every field shows the new
// decode; the next iteration's Backspace, untimed, keeps the line from filling up.
void BM_TypeOneCharacter(benchmark::State& state) {
    quorix::Form1 form;
    form.show();
    QLineEdit* quo3 = form.findChild<QLineEdit*>(QStringLiteral("Text1(1)"));
    QTest::keyClicks(quo3, QStringLiteral("00595A80FF0000F"));
    for (auto _ : state) {
        QTest::keyClick(quo3, Qt::Key_F);
        state.PauseTiming();
        QTest::keyClick(quo3, Qt::Key_Backspace);
        state.ResumeTiming();
    }
    QTest::keyClick(quo3, Qt::Key_F);
    const auto* battery = form.findChild<QLineEdit*>(QStringLiteral("Text2(7)"));
    if (battery->text() != QStringLiteral("-397.606")) {
        state.SkipWithError("the last decode was not shown");
    }
}
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMicrosecond);

// An archive of a million frames in the temporary folder, made once and kept for later runs.
std::unique_ptr<quorix::FrameArchive> MillionFrameArchive() {
    constexpr int kFrames = 1'000'000;
    constexpr int kBatch = 20'000;
    quorix::ArchiveLocation location;
    location.path = (QDir::tempPath() + "/quorix-bench-archive-1M.sqlite").toStdString();
    std::string error;
    auto archive = quorix::FrameArchive::Open(location, error);
    if (!archive) {
        return nullptr;
    }
    QSqlQuery count(archive->database());
    if (count.exec("SELECT COUNT(*) FROM frames") && count.next() &&
        count.value(0).toInt() >= kFrames) {
        return archive;
    }
    std::vector<quorix::ArchiveEntry> batch(kBatch);
    for (int first = 0; first < kFrames; first += kBatch) {
        for (int i = 0; i < kBatch; ++i) {
            const int frame = first + i;
            quorix::ArchiveEntry& entry = batch[static_cast<std::size_t>(i)];
            entry.receivedUtcMs = 1'780'000'000'000 + std::int64_t{frame} * 20'000;
            entry.origin.kind = quorix::FrameSource::Log;
            entry.origin.name = "bench.log";
            entry.origin.line = frame;
            const std::string lines[] = {
                QString("A%1").arg(frame, 8, 16, QChar('0')).toStdString() + "5F",
                "00595A80FF0000FF", "80FFD3D4"};
            for (std::size_t k = 0; k < quorix::kBeaconLineCount; ++k) {
                entry.frame.lines[k] = {true, lines[k], lines[k].size(), false};
            }
        }
        if (!archive->Add(batch, error)) {
            return nullptr;
        }
    }
    return archive;
}

// The frames window opening on a million frames: from its making until its first page shows.
void BM_FramesWindowOpensOnAMillionFrames(benchmark::State& state) {
    const auto archive = MillionFrameArchive();
    if (!archive) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    for (auto _ : state) {
        quorix::FramesWindow window(*archive);
        window.show();
        QCoreApplication::processEvents();
        if (window.table()->model()->rowCount() == 0) {
            state.SkipWithError("no frames shown");
        }
    }
}
BENCHMARK(BM_FramesWindowOpensOnAMillionFrames)->Unit(benchmark::kMillisecond);

// Plotting one channel over the million frames, and scrolling to the end of the first pages.
void BM_FramesWindowPlotsAndScrolls(benchmark::State& state) {
    const auto archive = MillionFrameArchive();
    if (!archive) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    quorix::FramesWindow window(*archive);
    window.show();
    auto* channels = window.findChild<QListWidget*>(QStringLiteral("PlotChannels"));
    for (auto _ : state) {
        channels->item(1)->setCheckState(Qt::Checked);
        window.table()->scrollToBottom();
        QCoreApplication::processEvents();
        state.PauseTiming();
        channels->item(1)->setCheckState(Qt::Unchecked);
        window.table()->scrollToTop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FramesWindowPlotsAndScrolls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // The main window keeps typed frames in the user's archive: here one of the benchmark's own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
