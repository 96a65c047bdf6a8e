/*
 * Test helpers that turn beacon decodings into comparable text rows. Words come from a finished
 * decoding, from a live StreamDecoder fed in blocks, or from a plain sent text, and each become
 * HeardWords. RowsOf passes these through FindHeardLines and a FrameAssembler to give one row per
 * frame. OtherKeyersKeying makes reference keying by running the external ebook2cw tool and
 * reading its audio back.
 */
#include "beacon_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "audio_file.h"
#include "beacon_decoder_settings.h"
#include "cw_generator.h"
#include "frame_assembler.h"
#include "heard_lines.h"
#include "stream_decoder.h"
#include "telemetry_layout.h"

namespace quorix::dsp {
namespace {

std::string RowsOf(const std::vector<HeardWord>& words) {
    std::string rows;
    // Each frame the assembler completes appends its line texts separated by blanks, then a
    // newline; a missing line leaves an empty text between the blanks.
    FrameAssembler assembler("", [&](const BeaconFrame& frame) {
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            rows += k ? " " : "";
            rows += frame.lines[k].text;
        }
        rows += '\n';
    });
    for (const HeardLine& line : FindHeardLines(words)) {
        assembler.Add(line.line, line.value, line.value.size(), line.labelWord, line.time);
    }
    // Finish delivers a frame still open at the end, which would otherwise give no row.
    assembler.Finish();
    return rows;
}

}  // namespace

std::vector<LabelledLine> BeaconLabelledLines() {
    // Both helpers take the decoder settings built with the argument false; this one keeps only
    // their lines.
    return BeaconDecoderSettingsForAudio(false).lines;
}

CwDecoderSettings BeaconDecoderSettings() {
    return BeaconDecoderSettingsForAudio(false);
}

std::string BeaconRowsText(const CwDecoding& decoding) {
    std::vector<HeardWord> words;
    for (const DecodedWord& word : decoding.Words()) {
        words.push_back({word.text, word.startSeconds, word.endSeconds});
    }
    return RowsOf(words);
}

std::string LiveBeaconRowsText(const CwRecording& recording) {
    return HearLive(recording).rows;
}

LiveHearing HearLive(const CwRecording& recording) {
    // 960 samples are 20 ms at 48 kHz, the block size the header describes.
    constexpr std::size_t kBlock = 960;
    constexpr double kLockEverySeconds = 1;
    LiveHearing hearing;
    StreamDecoder decoder(
        recording.sampleRate, BeaconDecoderSettings(), [&](const StreamedWord& word) {
            hearing.words.push_back({word.text, word.startSeconds, word.endSeconds});
        });
    const std::span<const float> samples(recording.samples);
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        decoder.Feed(samples.subspan(at, std::min(kBlock, samples.size() - at)));
        // A lock is recorded after the first block and then whenever a second of audio has passed
        // since the last one: at 48 kHz, at 0.02 s, then at the first block ending at or after
        // 1.02 s, and so on.
        if (hearing.locks.empty() ||
            decoder.seconds() >= hearing.locks.back().first + kLockEverySeconds) {
            hearing.locks.emplace_back(decoder.seconds(), decoder.lock());
        }
    }
    // Finish lets the decoder emit the words still pending at the end before the rows are built.
    decoder.Finish();
    hearing.rows = RowsOf(hearing.words);
    return hearing;
}

// The words of the text sent, a second apart.
std::string BeaconRowsText(const std::string& sent) {
    std::vector<HeardWord> words;
    std::istringstream in(sent);
    for (std::string word; in >> word;) {
        // Each word starts at its index in seconds and lasts half a second, so the third word
        // spans 2 to 2.5.
        const auto start = static_cast<double>(words.size());
        words.push_back({word, start, start + 0.5});
    }
    return RowsOf(words);
}

std::optional<std::vector<float>> OtherKeyersKeying(const std::string& text, double wpm,
                                                    double toneHz, int sampleRate,
                                                    const std::filesystem::path& folder,
                                                    double spacingWpm) {
    // Returns empty when the shell cannot find ebook2cw, so a test can skip instead of failing.
    if (std::system("command -v ebook2cw >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    std::ofstream(folder / "keyed.txt") << text << "\n";
    const auto whole = [](double value) { return std::to_string(std::lround(value)); };
    // Values are rounded to whole numbers for the command line, so 19.6 wpm is passed as 20; a
    // spacing of 0 adds no -e option.
    const std::string spacing = spacingWpm > 0 ? " -e " + whole(spacingWpm) : "";
    const std::string command = "cd '" + folder.string() + "' && ebook2cw -w " + whole(wpm) +
                                spacing + " -f " + whole(toneHz) + " -s " +
                                std::to_string(sampleRate) +
                                " -O -o keyed keyed.txt >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    std::string error;
    // The audio is read from keyed0000.ogg in the folder; a sample rate other than the one asked
    // for gives empty, with no resampling.
    const auto audio = AudioFile::Open((folder / "keyed0000.ogg").string(), error);
    if (!audio || audio->sampleRate() != sampleRate) {
        return std::nullopt;
    }
    std::vector<float> samples(static_cast<std::size_t>(audio->frames()));
    // Read's count trims the vector when fewer frames come back than announced.
    samples.resize(audio->Read(samples));
    return KeyingOf(samples, sampleRate, toneHz);
}

}  // namespace quorix::dsp
