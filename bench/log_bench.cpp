#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "log_reader.h"
#include "telemetry_row.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLogBytes = std::uintmax_t{1} << 30;  // 1 GiB

// A station's log: each beacon line on its own line with a time stamp and a call sign, now
// and then a note, a garbled token or a frame without QUO4.
fs::path GeneratedLog() {
    const fs::path path = fs::temp_directory_path() / "quorix-bench-1GiB.log";
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size >= kLogBytes) {
        return path;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::mt19937 random(2026);
    const auto hex = [&](int characters) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string text;
        for (int i = 0; i < characters; ++i) {
            text += kDigits[random() % 16];
        }
        return text;
    };
    std::string block;
    std::uintmax_t written = 0;
    for (std::uint64_t frame = 0; written < kLogBytes; ++frame) {
        const unsigned seconds = static_cast<unsigned>(frame % 86400);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-01 %02u:%02u:%02u JA1ABC ", seconds / 3600,
                      seconds / 60 % 60, seconds % 60);
        block += stamp + std::string("QUO2 ") + "A0" + hex(9) + "\n";
        block += stamp + std::string("QUO3: ") + hex(frame % 97 == 0 ? 15 : 16) + "\n";
        if (frame % 53 != 0) {
            block += stamp + std::string("QUO4 ") + hex(8) + " 599\n";
        }
        if (frame % 11 == 0) {
            block += stamp + std::string("note: QSB, QU02 heard, signal fading\n");
        }
        if (block.size() > (1 << 20)) {
            written += std::fwrite(block.data(), 1, block.size(), file);
            block.clear();
        }
    }
    std::fclose(file);
    return path;
}

// Reads the log and writes CSV rows into a buffer that is dropped as it fills, as quorix
// does into a pipe.
void BM_LogToCsv(benchmark::State& state) {
    const fs::path log = GeneratedLog();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        std::string out;
        quorix::CsvRowWriter writer;
        quorix::FrameRowBuilder rows;
        quorix::BeaconLogReader reader(log.string(), [&](const quorix::BeaconFrame& frame) {
            writer.Append(out, rows.Build(frame));
            ++frames;
            if (out.size() > (1 << 20)) {
                benchmark::DoNotOptimize(out.data());
                out.clear();
            }
        });
        std::FILE* file = std::fopen(log.c_str(), "rb");
        std::vector<char> chunk(1 << 20);
        std::size_t got = 0;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
            reader.Feed(std::string_view(chunk.data(), got));
        }
        std::fclose(file);
        reader.Finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(log)) * state.iterations());
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LogToCsv)->Iterations(1)->Unit(benchmark::kSecond);

// The quorix program itself on the same log, output to /dev/null: its wall time and the
// peak resident memory the kernel recorded for it.
void BM_QuorixProgram(benchmark::State& state) {
    const fs::path log = GeneratedLog();
    quorix::bench::RunEachIteration(state, {QUORIX_PROGRAM, "log", log.string()});
    state.SetBytesProcessed(static_cast<std::int64_t>(fs::file_size(log)) * state.iterations());
}
BENCHMARK(BM_QuorixProgram)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The first million frames of that log, read into an archive: the frames per second of
// `quorix log --db` into a fresh SQLite archive.
void BM_QuorixLogIntoArchive(benchmark::State& state) {
    constexpr std::uintmax_t kMillionFramesBytes = 134'000'000;
    const fs::path million = fs::temp_directory_path() / "quorix-bench-1M-frames.log";
    std::error_code error;
    if (fs::file_size(million, error) != kMillionFramesBytes) {
        std::ifstream in(GeneratedLog(), std::ios::binary);
        std::string bytes(kMillionFramesBytes, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::ofstream(million, std::ios::binary) << bytes;
    }
    std::uint64_t frames = 0;
    quorix::BeaconLogReader reader(million.string(), [&](const quorix::BeaconFrame&) { ++frames; });
    std::ifstream in(million, std::ios::binary);
    reader.Feed(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    reader.Finish();

    const fs::path archive = fs::temp_directory_path() / "quorix-bench-archive.sqlite";
    long peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::remove(archive.string() + suffix, error);
        }
        state.ResumeTiming();
        const auto run = quorix::bench::RunMeasured(
            {QUORIX_PROGRAM, "log", million.string(), "--db", archive.string()});
        if (!run || !run->succeeded) {
            state.SkipWithError("quorix log --db failed");
            return;
        }
        peakKiB = std::max(peakKiB, run->peakKiB);
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["frames_per_second"] = benchmark::Counter(
        static_cast<double>(frames * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuorixLogIntoArchive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
