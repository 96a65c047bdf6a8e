#include <benchmark/benchmark.h>

#include "beacon_decoder.h"

namespace {

// One full decode of a complete frame, as the window runs it after every keystroke.
void BM_DecodeCompleteFrame(benchmark::State& state) {
    quorix::TelemetryView view;
    view.Text1 = {"A011230455F", "00595A80FF000000", "80FFD3D4"};
    for (auto _ : state) {
        quorix::DecodeBeaconLines(view);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_DecodeCompleteFrame);

}  // namespace
