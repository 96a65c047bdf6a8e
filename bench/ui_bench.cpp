#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QSet>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "form1.h"
#include "frame_archive.h"
#include "frames_window.h"
#ifdef QUORIX_HAS_RECEIVER
#include <cmath>
#include <numbers>
#include <random>

#include "receiver/waterfall_view.h"
#include "spectrum_feed.h"
#endif

Q_IMPORT_PLUGIN(QuorixWindowsPlugin)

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

// A period preset chosen on a million frames, each in turn: from the choice until the table
// shows the frames it leaves (the plot follows on its own thread).
void BM_FramesWindowPresetChange(benchmark::State& state) {
    const auto archive = MillionFrameArchive();
    if (!archive) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    quorix::FramesWindow window(*archive);
    window.show();
    using Period = quorix::FramesWindow::Period;
    const Period periods[] = {Period::LastPass, Period::Today, Period::Week, Period::All};
    int next = 0;
    for (auto _ : state) {
        window.choosePeriod(periods[next++ % 4]);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FramesWindowPresetChange)->Unit(benchmark::kMillisecond);

// Runs the events until `done`, as the window's own loop would: the longest stretch the
// window's thread was busy in one go, in milliseconds (the window answers nothing meanwhile).
template <typename Done>
double RunEventsUntil(Done done) {
    using Clock = std::chrono::steady_clock;
    double longest = 0;
    while (!done()) {
        const auto start = Clock::now();
        QCoreApplication::processEvents();
        longest = std::max(longest,
                           std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return longest;
}

// Times one step done on the window's thread: its length in milliseconds.
template <typename Step>
double Timed(Step step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

QChart* Plot(quorix::FramesWindow& window) {
    return window.findChild<QChartView*>(QStringLiteral("ChannelPlot"))->chart();
}

// The channels a plot shows: its lines' names (a channel with frames missing has several lines).
qsizetype PlottedChannels(quorix::FramesWindow& window) {
    QSet<QString> names;
    for (QAbstractSeries* series : Plot(window)->series()) {
        if (qobject_cast<QLineSeries*>(series) != nullptr) {
            names.insert(series->name());
        }
    }
    return names.size();
}

// Ticks or unticks every channel, one after another as fast as a person clicks, and waits until
// the plot shows them: the whole time, and the longest the window was busy in one go.
double TickEveryChannel(quorix::FramesWindow& window, Qt::CheckState state) {
    auto* channels = window.findChild<QListWidget*>(QStringLiteral("PlotChannels"));
    double longest = 0;
    for (int v = 0; v < channels->count(); ++v) {
        longest = std::max(longest, Timed([&] { channels->item(v)->setCheckState(state); }));
    }
    const qsizetype wanted = state == Qt::Checked ? channels->count() : 0;
    return std::max(longest, RunEventsUntil([&] { return PlottedChannels(window) == wanted; }));
}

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
        RunEventsUntil([&] { return PlottedChannels(window) == 1; });
        state.PauseTiming();
        channels->item(1)->setCheckState(Qt::Unchecked);
        RunEventsUntil([&] { return PlottedChannels(window) == 0; });
        window.table()->scrollToTop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FramesWindowPlotsAndScrolls)->Unit(benchmark::kMillisecond);

// Ticking all thirteen channels over the million frames, until the plot shows them all.
void BM_FramesWindowTicksEveryChannel(benchmark::State& state) {
    const auto archive = MillionFrameArchive();
    if (!archive) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    quorix::FramesWindow window(*archive);
    window.show();
    double longest = 0;
    for (auto _ : state) {
        longest = std::max(longest, TickEveryChannel(window, Qt::Checked));
        state.PauseTiming();
        TickEveryChannel(window, Qt::Unchecked);
        state.ResumeTiming();
    }
    state.counters["longest_busy_ms"] = longest;
}
BENCHMARK(BM_FramesWindowTicksEveryChannel)->Unit(benchmark::kMillisecond)->Iterations(2);

// A change of the source filter with every channel ticked, until the table and the plot show
// the frames it leaves.
void BM_FramesWindowFilterChangeWithEveryChannelTicked(benchmark::State& state) {
    const auto archive = MillionFrameArchive();
    if (!archive) {
        state.SkipWithError("the archive could not be made");
        return;
    }
    quorix::FramesWindow window(*archive);
    window.show();
    TickEveryChannel(window, Qt::Checked);
    auto* source = window.findChild<QComboBox*>(QStringLiteral("SourceFilter"));
    double longest = 0;
    int changes = 0;
    for (auto _ : state) {
        const QChart* before = Plot(window);
        longest =
            std::max(longest, Timed([&] { source->setCurrentIndex(++changes % 2 == 1 ? 3 : 0); }));
        longest = std::max(longest, RunEventsUntil([&] { return Plot(window) != before; }));
    }
    state.counters["longest_busy_ms"] = longest;
}
BENCHMARK(BM_FramesWindowFilterChangeWithEveryChannelTicked)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

#ifdef QUORIX_HAS_RECEIVER
// The receiver's waterfall at 48 kHz: a second of audio in 20 ms blocks, as a sound card hands
// it over, through the spectra and into the waterfall, painted at every new row as the window
// does (ten times a second), 740 by 420 pixels. The counter is the share of a core this takes.
void BM_WaterfallAt48kHz(benchmark::State& state) {
    constexpr int kRate = 48000;
    constexpr std::size_t kBlock = 960;
    std::vector<float> second(kRate);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.05F);
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] =
            noise(random) + 0.2F * static_cast<float>(std::sin(2 * std::numbers::pi * 800 *
                                                               static_cast<double>(i) / kRate));
    }
    quorix::dsp::SpectrumFeed feed(kRate);
    quorix::WaterfallView waterfall;
    waterfall.resize(740, 420);
    waterfall.setBand(feed.binHz(), feed.bins());
    waterfall.setFollowed(800, {1200, 1500});
    // Painted into an image as the window's backing store is, whatever the platform shows.
    QImage painted(waterfall.size(), QImage::Format_RGB32);
    std::int64_t rows = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < second.size(); at += kBlock) {
            feed.Feed(std::span<const float>(second).subspan(at, kBlock),
                      [&](std::span<const float> row) {
                          waterfall.addRow(row);
                          waterfall.render(&painted);
                          ++rows;
                      });
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (rows != state.iterations() * quorix::dsp::SpectrumFeed::kRowsPerSecond) {
        state.SkipWithError("not every row was drawn");
    }
    state.counters["core_percent"] = 100 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WaterfallAt48kHz)->Unit(benchmark::kMillisecond);
#endif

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
