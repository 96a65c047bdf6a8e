// The live decoder: how long after a frame's last element its row comes, how much of a core it
// takes at 48 kHz, and whether its memory grows over a long stretch of noise.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <vector>

#include "beacon_lines.h"
#include "cw_generator.h"
#include "heard_stream.h"
#include "stream_decoder.h"

namespace {

using namespace quorix;

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 960;  // 20 ms, as a sound card or an SDR hands samples over

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Three frames at 6 dB fed as they would arrive: the latency of each row, and the share of a
// core the decoding takes.
void BM_ListenLatencyAndLoad(benchmark::State& state) {
    dsp::CwRecipe recipe;
    for (int frame = 0; frame < 3; ++frame) {
        recipe.text += std::string(frame ? " " : "") + "QUO2 A01123045" + std::to_string(frame) +
                       "F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    }
    recipe.snrDb = 6;
    recipe.sampleRate = kRate;
    const dsp::CwRecording recording = dsp::GenerateCw(recipe);
    const double audioSeconds = static_cast<double>(recording.samples.size()) / kRate;
    std::vector<double> latencies;
    double busy = 0;
    for (auto _ : state) {
        latencies.clear();
        std::unique_ptr<dsp::StreamDecoder> decoder;
        HeardFrameStream frames("bench", [&](const BeaconFrame&, const HeardTime& time) {
            latencies.push_back(decoder->seconds() - time.endSeconds);
        });
        decoder = std::make_unique<dsp::StreamDecoder>(
            kRate, dsp::BeaconDecoderSettings(), [&](const dsp::StreamedWord& word) {
                frames.Add({word.text, word.startSeconds, word.endSeconds});
            });
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < recording.samples.size(); at += kBlock) {
            decoder->Feed(std::span<const float>(recording.samples)
                              .subspan(at, std::min(kBlock, recording.samples.size() - at)));
        }
        busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        decoder->Finish();
        frames.Finish();
    }
    if (latencies.size() != 3) {
        state.SkipWithError("not every frame was decided while the stream ran");
        return;
    }
    state.counters["latency_max_s"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["latency_min_s"] = *std::min_element(latencies.begin(), latencies.end());
    state.counters["core_percent"] = 100 * busy / audioSeconds;
}
BENCHMARK(BM_ListenLatencyAndLoad)->Iterations(1)->Unit(benchmark::kSecond);

// Half an hour of noise at 48 kHz: the resident memory after the first minute and at the end,
// and the share of a core the decoding takes while there is nothing to hear.
void BM_ListenMemoryOverNoise(benchmark::State& state) {
    constexpr int kMinutes = 30;
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> block(kBlock);
    double afterAMinute = 0;
    double atTheEnd = 0;
    std::chrono::duration<double> busy{};
    for (auto _ : state) {
        dsp::StreamDecoder decoder(kRate, dsp::BeaconDecoderSettings(),
                                   [](const dsp::StreamedWord&) {});
        for (int second = 0; second < kMinutes * 60; ++second) {
            for (std::size_t b = 0; b < kRate / kBlock; ++b) {
                std::generate(block.begin(), block.end(), [&] { return noise(random); });
                const auto start = std::chrono::steady_clock::now();
                decoder.Feed(block);
                busy += std::chrono::steady_clock::now() - start;
            }
            if (second == 60) {
                afterAMinute = ResidentMiB();
            }
        }
        atTheEnd = ResidentMiB();
    }
    state.counters["rss_after_1_min_MiB"] = afterAMinute;
    state.counters["rss_after_30_min_MiB"] = atTheEnd;
    state.counters["core_percent"] = 100 * busy.count() / (kMinutes * 60);
}
BENCHMARK(BM_ListenMemoryOverNoise)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
