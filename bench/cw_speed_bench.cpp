#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <filesystem>
#include <string>

#include "beacon_lines.h"
#include "child_process.h"
#include "cw_decoder.h"
#include "cw_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace quorix::dsp;

constexpr int kRate = 48000;

CwRecipe PassRecipe(std::uint32_t seed) {
    CwRecipe recipe;
    recipe.text =
        "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4 QUO2 B0212304510 QUO3 "
        "7C7B7F7D81807A85 QUO4 D4C6C9CF";
    recipe.sampleRate = kRate;
    recipe.snrDb = 0;
    recipe.toneHz = 800;
    recipe.seed = seed;
    return recipe;
}

// A recording of `minutes` at 48 kHz: passes of the beacon at 0 dB, one after another,
// written piece by piece so that making it takes little memory.
fs::path Recording(int minutes) {
    const fs::path path =
        fs::temp_directory_path() / ("quorix-bench-" + std::to_string(minutes) + "min.wav");
    if (fs::exists(path)) {
        return path;
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    const sf_count_t wanted = static_cast<sf_count_t>(minutes) * 60 * kRate;
    sf_count_t written = 0;
    for (std::uint32_t seed = 1; written < wanted; ++seed) {
        CwRecording pass = GenerateCw(PassRecipe(seed));
        for (float& sample : pass.samples) {
            sample *= 0.5f;  // clear of full scale
        }
        const sf_count_t count =
            std::min<sf_count_t>(static_cast<sf_count_t>(pass.samples.size()), wanted - written);
        written += sf_writef_float(file, pass.samples.data(), count);
    }
    sf_close(file);
    return path;
}

// The keyers decoded in memory: the textbook's, a heavy dash, jitter, Farnsworth spacing.
void ApplyKeyer(std::int64_t keyer, CwRecipe& recipe) {
    switch (keyer) {
        case 1:
            recipe.dashDots = 3.3;
            break;
        case 2:
            recipe.relativeJitter = 0.05;
            break;
        case 3:
            recipe.wpm = 25;
            recipe.spacingWpm = 15;
            break;
        default:
            break;
    }
}

// Decoding in memory at 48 kHz: how many times faster than real time, on one core, for each
// keyer.
void BM_DecodeInMemory(benchmark::State& state) {
    CwRecipe recipe = PassRecipe(1);
    ApplyKeyer(state.range(0), recipe);
    const CwRecording pass = GenerateCw(recipe);
    const double seconds = static_cast<double>(pass.samples.size()) / kRate;
    for (auto _ : state) {
        MemorySource source(pass.samples, kRate);
        const CwDecoding decoding = DecodeCw(source, BeaconDecoderSettings());
        benchmark::DoNotOptimize(decoding.characters.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeInMemory)->ArgName("keyer")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// quorix audio on a WAV file of 10 and of 60 minutes: the real-time factor, and the peak
// memory the kernel recorded, which should not grow with the length.
void BM_QuorixAudioFile(benchmark::State& state) {
    const auto minutes = static_cast<int>(state.range(0));
    const fs::path recording = Recording(minutes);
    quorix::bench::RunEachIteration(state, {QUORIX_PROGRAM, "audio", recording.string()});
    state.counters["x_real_time"] = benchmark::Counter(
        minutes * 60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuorixAudioFile)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
