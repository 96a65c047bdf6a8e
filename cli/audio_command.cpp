#include "audio_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "beacon_decoder_settings.h"
#include "beacon_time.h"
#include "characters.h"
#include "cw_decoder.h"
#include "frame_assembler.h"
#include "frame_times.h"
#include "heard_lines.h"
#include "shown_name.h"
#include "telemetry_layout.h"
#include "telemetry_row.h"

namespace quorix {
namespace {

// Digits the decoder read with less of a lead than this over the runner-up are named in the
// problems column.
constexpr double kUncertainMargin = 3.0;

// Two lines of one frame are at most this far apart: the longest line, lost whole in a fade,
// lasts about 300 dots.
constexpr double kLongestLineGapDots = 400;

std::string FormatNumber(double value, int decimals) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// "QUO3: digit 5 uncertain (8 or 3)" for each digit read with little to spare.
std::string UncertainDigits(const dsp::DecodedWord& value, std::string_view label) {
    std::string problems;
    for (const dsp::DecodedCharacter* c : value.characters) {
        if (c->lattice.beaconLine >= 0 && c->lattice.margin < kUncertainMargin) {
            AppendProblem(problems, std::string(label) + ": digit " +
                                        std::to_string(c->lattice.digit) + " uncertain (" +
                                        c->lattice.character + " or " + c->lattice.runnerUp + ")");
        }
    }
    return problems;
}

class ProgressBar {
  public:
    ProgressBar() : shown_(isatty(2) != 0) {}
    ~ProgressBar() {
        if (shown_ && drawn_ >= 0) {
            std::fprintf(stderr, "\r%60s\r", "");
        }
    }
    void Show(double fraction) {
        const int percent = static_cast<int>(std::lround(100 * std::clamp(fraction, 0.0, 1.0)));
        if (!shown_ || percent == drawn_) {
            return;
        }
        drawn_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(40 - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }

  private:
    bool shown_;
    int drawn_ = -1;
};

}  // namespace

std::string DescribeSignal(const RecordingSummary& summary) {
    if (!summary.signalFound) {
        return "no keyed signal found";
    }
    return "keyed tone " + FormatNumber(summary.toneHz, 0) + " Hz at " +
           FormatNumber(summary.wpm, 0) + " WPM, SNR " + FormatNumber(summary.snrDb, 0) + " dB";
}

struct RecordingStart {
    std::int64_t utcMs;
    bool known;  // given or in the metadata, not worked out
};

// When a recording began: as given, as its metadata says, or its file's time (standard input:
// now) less its length, a file being written until the recording ends.
RecordingStart RecordingStartUtcMs(const std::string& path, const dsp::AudioFile& file,
                                   const AudioOptions& options) {
    if (options.startUtcMs) {
        return {*options.startUtcMs, true};
    }
    // A date and time; a date alone would put every frame at midnight.
    if (const std::optional<std::int64_t> recorded = LeadingTimeStamp(file.recordedDate())) {
        return {*recorded, true};
    }
    const std::optional<std::int64_t> modified = path == "-" ? std::nullopt : ModifiedUtcMs(path);
    const double seconds =
        file.frames() > 0 ? static_cast<double>(file.frames()) / file.sampleRate() : 0.0;
    return {modified.value_or(NowUtcMs()) - std::llround(seconds * 1000), false};
}

bool DecodeRecording(const std::string& path, const AudioOptions& options, RowWriter& writer,
                     std::string& out, std::string& error, RecordingSummary& summary,
                     const FrameHeard& onFrame) {
    auto file = dsp::AudioFile::Open(path, error);
    if (!file) {
        return false;
    }
    const RecordingStart recordingStart = RecordingStartUtcMs(path, *file, options);
    dsp::FileSource source(std::move(file));
    dsp::CwDecoderSettings settings = BeaconDecoderSettingsForAudio(options.text);
    settings.toneHz = options.toneHz;
    settings.wpm = options.wpm;
    ProgressBar progress;
    settings.progress = [&](double fraction) { progress.Show(fraction); };
    const dsp::CwDecoding decoding = dsp::DecodeCw(source, settings);
    if (!source.error().empty()) {
        error = source.error();
        return false;
    }
    const std::vector<dsp::DecodedWord> words = decoding.Words();
    summary.signalFound = decoding.signalFound;
    summary.toneHz = decoding.toneHz;
    summary.wpm = decoding.wpm;
    if (!decoding.slotSeconds.empty()) {
        summary.snrDb = decoding.SnrDb(decoding.slotSeconds.front(), decoding.slotSeconds.back());
    }
    summary.words = words.size();
    if (options.text) {
        for (const dsp::DecodedWord& word : words) {
            out += FormatNumber(word.startSeconds, 2) + "\t" + word.text + "\n";
        }
        return true;
    }

    // The lines found among the words go to the same frame assembler as a typed log's lines,
    // with their times, so that lines sent far apart never make one frame.
    std::vector<HeardWord> heard;
    for (const dsp::DecodedWord& word : words) {
        heard.push_back({word.text, word.startSeconds, word.endSeconds});
    }
    const std::vector<HeardLine> lines = FindHeardLines(heard);
    std::size_t nextLine = 0;  // the first line of the frame handed over next
    FrameRowBuilder rows;
    FrameTimes times;
    FrameAssembler assembler(ShownName(path), [&](const BeaconFrame& found) {
        BeaconFrame frame = found;
        frame.line.reset();
        const std::size_t count = static_cast<std::size_t>(
            std::count_if(found.lines.begin(), found.lines.end(),
                          [](const ReceivedLine& line) { return line.present; }));
        const std::span<const HeardLine> own(lines.data() + nextLine, count);
        nextLine += count;
        std::string problems;
        for (const HeardLine& line : own) {
            const std::string_view label = kBeaconLines[static_cast<std::size_t>(line.line)].label;
            if (!line.heardLabel.empty()) {
                AppendProblem(problems, std::string(label) + ": label heard as " + line.heardLabel);
            }
            for (std::size_t w = line.firstValueWord; w < line.endValueWord; ++w) {
                AppendProblem(problems, UncertainDigits(words[w], label));
            }
        }
        const double start = own.front().time.startSeconds;
        const double snrDb = decoding.SnrDb(start, own.back().time.endSeconds);
        const std::string offset = FormatNumber(start, 2);
        const std::string snr = FormatNumber(snrDb, 1);
        const std::int64_t heardUtcMs = recordingStart.utcMs + std::llround(start * 1000);
        const std::optional<std::int64_t> receivedUtcMs =
            recordingStart.known ? std::optional<std::int64_t>(heardUtcMs) : std::nullopt;
        if (onFrame) {
            onFrame(frame, start, snrDb, receivedUtcMs, heardUtcMs);
        }
        times.Set(frame, receivedUtcMs, heardUtcMs);
        const Cell extra[] = {{"offset_s", CellType::Number, offset},
                              {"snr_db", CellType::Number, snr},
                              times.received(),
                              times.beacon()};
        writer.Append(out, rows.Build(frame, problems, extra));
        ++summary.frames;
    });
    assembler.SetLongestGapSeconds(kLongestLineGapDots * decoding.dotSeconds);
    for (const HeardLine& line : lines) {
        assembler.Add(line.line, line.value, CountCharacters(line.value), line.labelWord,
                      line.time);
    }
    assembler.Finish();
    return true;
}

}  // namespace quorix
