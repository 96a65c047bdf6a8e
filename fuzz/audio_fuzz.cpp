// Hostile recordings: any samples, at any of a few rates, or any bytes as a recording file,
// go through the whole decoder, and any slot log-likelihoods through the Morse lattice, without
// a crash or unbounded memory. Seeds in fuzz/seeds/ start the file side off (a float WAV with
// samples that are not numbers, a cut OGG).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio_file.h"
#include "beacon_lines.h"
#include "cw_decoder.h"
#include "morse_lattice.h"

namespace {

// The bytes as a recording file, read through the audio library as `quorix audio` reads one.
void DecodeAsFile(const std::uint8_t* data, std::size_t size,
                  const quorix::dsp::CwDecoderSettings& settings) {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("quorix-audio-fuzz-" + std::to_string(std::random_device{}()) + ".bin"))
            .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::string error;
    if (auto file = quorix::dsp::AudioFile::Open(path, error)) {
        quorix::dsp::FileSource source(std::move(file));
        (void)quorix::dsp::DecodeCw(source, settings).Text();
    }
    std::filesystem::remove(path);
}

}  // namespace

// The first byte picks a rate, the second whether the beacon's layout is expected (bit 0) and
// whether the rest is a recording file (bit 1) rather than raw 16-bit samples.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    static constexpr int kRates[] = {8000, 11025, 22050, 48000};
    const int rate = kRates[data[0] % 4];
    static const std::vector<quorix::dsp::LabelledLine> kBeacon =
        quorix::dsp::BeaconLabelledLines();
    const std::span<const quorix::dsp::LabelledLine> lines =
        (data[1] & 1) != 0 ? std::span(kBeacon) : std::span<const quorix::dsp::LabelledLine>();
    const bool asFile = (data[1] & 2) != 0;
    data += 2;
    size -= 2;
    if (asFile) {
        quorix::dsp::CwDecoderSettings settings;
        settings.lines.assign(lines.begin(), lines.end());
        DecodeAsFile(data, size, settings);
        return 0;
    }

    // The bytes as 16-bit samples, repeated to three seconds so that every stage has work.
    std::vector<float> samples(static_cast<std::size_t>(3 * rate));
    const std::size_t pairs = std::max<std::size_t>(1, size / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t at = (i % pairs) * 2;
        const auto low = static_cast<std::uint8_t>(at < size ? data[at] : 0);
        const auto high = static_cast<std::uint8_t>(at + 1 < size ? data[at + 1] : 0);
        samples[i] = static_cast<std::int16_t>(low | (high << 8)) / 32768.0f;
    }
    quorix::dsp::MemorySource source(samples, rate);
    quorix::dsp::CwDecoderSettings settings;
    settings.lines.assign(lines.begin(), lines.end());
    const quorix::dsp::CwDecoding decoding = quorix::dsp::DecodeCw(source, settings);
    (void)decoding.Text();
    (void)decoding.SnrDb(0, 3);

    std::vector<float> slots(size);
    for (std::size_t i = 0; i < size; ++i) {
        slots[i] = static_cast<float>(static_cast<std::int8_t>(data[i])) / 8.0f;
    }
    (void)quorix::dsp::ReadMorse(slots, lines);
    return 0;
}
