// Character error rate of the recording decoder, blind (no tone or speed given), on beacon
// frames with random values read in the default beacon mode.
//
//   cw_accuracy [OUTPUT.tsv] [RECORDINGS_PER_POINT]
//     Plain noise, the generator's keying: the text's error rate against SNR for speeds,
//     tones and rates. Prints a table and writes it as tab-separated data for plotting.
//   cw_accuracy --conditions [OUTPUT.md] [RECORDINGS_PER_POINT]
//     The error rate of the rows (as quorix audio assembles them) through each channel model,
//     on the generator's keying and on ebook2cw's. Writes a Markdown table.
//   cw_accuracy --live [OUTPUT.md] [RECORDINGS_PER_POINT]
//     The same table for the live decoder, fed the recordings as a receiver would.
//     Both take a last argument that keeps only the conditions whose names hold it.
//   cw_accuracy --keying [OUTPUT.md] [RECORDINGS_PER_POINT] [FIRST_SEED] [live]
//     Frames read exact (all 35 digits) and spurious rows through keyers other than the
//     textbook's: dash weights, timing jitter, Farnsworth spacing. Recordings from FIRST_SEED
//     on, so that a table can be measured on seeds never looked at while tuning.
//   cw_accuracy --keying-one CONDITION SNR SEED [live]
//     One point of that table (CONDITION counts from 0), on one recording: the rows read and
//     those sent.
//   cw_accuracy --pass [OUTPUT.md] [PASSES_PER_ROW] [FIRST_SEED] [live]
//     Whole passes of about ten minutes, the beacon's frames over and over: the SNR rising from
//     -8 dB at the ends to +6 dB overhead, a 600 Hz Doppler S-curve, a receiver's 500 Hz filter
//     and AGC; several keyers, a second station, spin nulls. Frames read exact and spurious
//     rows, offline and (with `live`) live. Passes from FIRST_SEED (700 unless given) on.
//   cw_accuracy --pass-one ROW SEED [live] [FILE.wav]
//     One pass of that table (ROW counts from 0): each frame sent with its moment, SNR and tone,
//     read exact or lost, and the rows matching none; the recording written to FILE.wav.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "beacon_lines.h"
#include "cw_decoder.h"
#include "cw_generator.h"
#include "edit_distance.h"

namespace {

using namespace quorix::dsp;

struct Column {
    std::string name;
    double wpm;
    double toneHz;
    int sampleRate;
    bool drift = false;
    bool fading = false;
};

const std::vector<double> kSnrDb{20, 10, 5, 0, -3, -5, -7, -10};

std::string RandomHex(std::mt19937& random, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < digits; ++i) {
        text += kDigits[random() % 16];
    }
    return text;
}

// One frame with random values.
std::string FrameText(std::mt19937& random) {
    std::string text = "QUO2 A0" + RandomHex(random, 9);
    text += " QUO3 " + RandomHex(random, 16);
    return text + " QUO4 " + RandomHex(random, 8);
}

// Four frames with random values.
std::string BeaconText(std::mt19937& random) {
    std::string text;
    for (int frame = 0; frame < 4; ++frame) {
        text += frame ? " " : "";
        text += FrameText(random);
    }
    return text;
}

// The r-th recording of a point: its frames and its noise, the same at every point.
CwRecipe RecordingRecipe(int r) {
    std::mt19937 random(static_cast<std::uint32_t>(1000 * r + 17));
    CwRecipe recipe;
    recipe.text = BeaconText(random);
    recipe.seed = static_cast<std::uint32_t>(r + 1);
    return recipe;
}

// Errors and sent characters over the recordings of one point.
std::pair<std::size_t, std::size_t> Measure(const Column& column, double snrDb, int recordings) {
    std::size_t errors = 0;
    std::size_t sent = 0;
    for (int r = 0; r < recordings; ++r) {
        CwRecipe recipe = RecordingRecipe(r);
        recipe.wpm = column.wpm;
        recipe.toneHz = column.toneHz;
        recipe.sampleRate = column.sampleRate;
        recipe.snrDb = snrDb;
        recipe.jitter = 0.02;
        if (column.fading) {
            recipe.fadingHz = 0.1;
            recipe.fadingDepth = 0.8;
        }
        if (column.drift) {
            // +200 Hz over two minutes, for as long as the recording lasts.
            CwRecipe probe = recipe;
            probe.snrDb = 100;
            const double seconds =
                static_cast<double>(GenerateCw(probe).samples.size()) / recipe.sampleRate;
            recipe.driftHz = 200.0 * seconds / 120.0;
        }
        const CwRecording recording = GenerateCw(recipe);
        MemorySource source(recording.samples, recording.sampleRate);
        const CwDecoding decoding = DecodeCw(source, BeaconDecoderSettings());
        errors += quorix::EditDistance(decoding.Text(), recipe.text);
        sent += recipe.text.size();
    }
    return {errors, sent};
}

// A channel model applied to a recipe; conditions that change the keying's timing apply to
// the generator's keying alone.
struct ChannelCondition {
    ChannelCondition(std::string name, std::function<void(CwRecipe&)> apply, bool keyingOwn = false,
                     std::optional<double> fixedSnrDb = std::nullopt)
        : name(std::move(name)),
          apply(std::move(apply)),
          keyingOwn(keyingOwn),
          fixedSnrDb(fixedSnrDb) {}

    std::string name;
    std::function<void(CwRecipe&)> apply;
    bool keyingOwn;                    // changes the keying: not for another keyer's
    std::optional<double> fixedSnrDb;  // measured at this SNR only
};

const std::vector<double> kConditionSnrDb{3, 0, -3, -5, -7};

double FadeDepth(double db) {
    return 1.0 - std::pow(10.0, -db / 10);
}

std::vector<ChannelCondition> ChannelConditions() {
    const auto none = [](CwRecipe&) {};
    return {
        {"plain noise, 20 WPM, 8 kHz", none},
        {"plain noise, 20 WPM, 48 kHz", [](CwRecipe& r) { r.sampleRate = 48000; }},
        {"plain noise, 12 WPM", [](CwRecipe& r) { r.wpm = 12; }},
        {"plain noise, 30 WPM", [](CwRecipe& r) { r.wpm = 30; }},
        {"no noise", none, false, 100},
        {"no noise, silence between elements (squelch)", [](CwRecipe& r) { r.squelch = true; },
         false, 100},
        {"second station 150 Hz away, equal power",
         [](CwRecipe& r) { r.otherStation = OtherStation{}; }},
        {"second station 150 Hz away, +6 dB",
         [](CwRecipe& r) { r.otherStation = OtherStation{.relativeDb = 6}; }},
        {"steady carrier 80 Hz away, +10 dB", [](CwRecipe& r) { r.carrier = SteadyCarrier{}; }},
        {"steady carrier 600 Hz away, equal power",
         [](CwRecipe& r) {
             r.carrier = SteadyCarrier{600, 0};
         }},
        {"Doppler S-curve, 50 Hz/s", [](CwRecipe& r) { r.dopplerHzPerSecond = 50; }},
        {"Doppler S-curve, 100 Hz/s", [](CwRecipe& r) { r.dopplerHzPerSecond = 100; }},
        {"static crashes 1.5/s, 20-35 dB over the noise",
         [](CwRecipe& r) { r.crashesPerSecond = 1.5; }},
        {"slow fading 15 dB deep, 0.2 Hz",
         [](CwRecipe& r) {
             r.fadingHz = 0.2;
             r.fadingDepth = FadeDepth(15);
         }},
        {"spin nulls 20 dB deep, 1/s", [](CwRecipe& r) { r.spinNullsPerSecond = 1; }},
        {"keying jitter, edges off by up to 15 % of a dot",
         [](CwRecipe& r) { r.edgeJitter = 0.15; }, true},
    };
}

// Rows' errors and sent characters over the recordings of one condition and SNR.
std::pair<std::size_t, std::size_t> MeasureRows(const ChannelCondition& condition, double snrDb,
                                                bool otherKeyer, int recordings,
                                                const std::filesystem::path& folder, bool live) {
    std::size_t errors = 0;
    std::size_t sent = 0;
    for (int r = 0; r < recordings; ++r) {
        CwRecipe recipe = RecordingRecipe(r);
        condition.apply(recipe);
        recipe.snrDb = snrDb;
        if (otherKeyer) {
            const auto keying = OtherKeyersKeying(recipe.text, recipe.wpm, recipe.toneHz,
                                                  recipe.sampleRate, folder);
            if (!keying) {
                return {0, 0};
            }
            recipe.keying = *keying;
        }
        const CwRecording recording = GenerateCw(recipe);
        MemorySource source(recording.samples, recording.sampleRate);
        const std::string rows = live ? LiveBeaconRowsText(recording)
                                      : BeaconRowsText(DecodeCw(source, BeaconDecoderSettings()));
        const std::string sentRows = BeaconRowsText(recipe.text);
        errors += quorix::EditDistance(rows, sentRows);
        sent += sentRows.size();
    }
    return {errors, sent};
}

// A folder of this run's own: the offline and the live tables may be measured at once.
std::filesystem::path RunFolder(const std::string& prefix) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// A Markdown table's head: the leading columns, then one an SNR.
void WriteTableHead(std::ostream& table, const std::vector<std::string>& leading,
                    const std::vector<double>& snrs) {
    table << "|";
    for (const std::string& column : leading) {
        table << " " << column << " |";
    }
    for (const double snr : snrs) {
        table << " " << (snr > 0 ? "+" : "") << snr << " dB |";
    }
    table << "\n|";
    for (std::size_t i = 0; i < leading.size(); ++i) {
        table << "---|";
    }
    for (std::size_t i = 0; i < snrs.size(); ++i) {
        table << "---:|";
    }
    table << "\n";
}

int MeasureConditions(const std::string& output, int recordings, bool live,
                      const std::string& only) {
    const std::filesystem::path folder = RunFolder("quorix-cw-accuracy-");
    std::ofstream table(output);
    WriteTableHead(table, {"condition (CER of the rows, %)", "keyer"}, kConditionSnrDb);
    for (const ChannelCondition& condition : ChannelConditions()) {
        if (condition.name.find(only) == std::string::npos) {
            continue;
        }
        for (const bool otherKeyer : {false, true}) {
            if (otherKeyer && condition.keyingOwn) {
                continue;
            }
            std::string line =
                "| " + condition.name + " | " + (otherKeyer ? "ebook2cw" : "own") + " |";
            for (const double snr : kConditionSnrDb) {
                char cell[32] = " - |";
                const bool measured = !condition.fixedSnrDb || snr == kConditionSnrDb.front();
                if (measured) {
                    const auto [errors, sent] =
                        MeasureRows(condition, condition.fixedSnrDb.value_or(snr), otherKeyer,
                                    recordings, folder, live);
                    if (sent == 0) {
                        std::snprintf(cell, sizeof cell, " n/a |");
                    } else {
                        std::snprintf(
                            cell, sizeof cell, " %.1f |",
                            100.0 * static_cast<double>(errors) / static_cast<double>(sent));
                    }
                }
                line += cell;
            }
            table << line << "\n";
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(folder);
    std::printf(
        "%d recordings of four frames a point; no-noise rows at their own SNR; table in %s\n",
        recordings, output.c_str());
    return 0;
}

// Keyers other than the textbook's, each through plain noise.
struct KeyingCondition {
    std::string name;
    std::function<void(CwRecipe&)> apply;
    bool ebook2cw = false;
    double ebook2cwSpacingWpm = 0;
};

std::vector<KeyingCondition> KeyingConditions() {
    return {
        {"textbook 1:3, 20 WPM", [](CwRecipe&) {}},
        {"dash 2.8 dots", [](CwRecipe& r) { r.dashDots = 2.8; }},
        {"dash 3.3 dots, edges 6 ms",
         [](CwRecipe& r) {
             r.dashDots = 3.3;
             r.edgeSeconds = 0.006;
         }},
        {"dash 3.6 dots", [](CwRecipe& r) { r.dashDots = 3.6; }},
        {"5 % jitter per element, word gaps 10 % long",
         [](CwRecipe& r) {
             r.jitter = 0;
             r.relativeJitter = 0.05;
             r.wordGapShare = 1.1;
         }},
        {"speed wandering 0.3 % an element (random walk)",
         [](CwRecipe& r) { r.speedWander = 0.003; }},
        {"Farnsworth 25/15",
         [](CwRecipe& r) {
             r.wpm = 25;
             r.spacingWpm = 15;
         }},
        {"Farnsworth 20/10", [](CwRecipe& r) { r.spacingWpm = 10; }},
        {"ebook2cw 20 WPM", [](CwRecipe&) {}, true},
        {"ebook2cw Farnsworth 25/15", [](CwRecipe& r) { r.wpm = 25; }, true, 15},
        {"ebook2cw Farnsworth 20/10", [](CwRecipe&) {}, true, 10},
    };
}

const std::vector<double> kKeyingSnrDb{10, 0, -6};

// Sent frames read exact, and rows that match no frame sent.
struct FrameCount {
    std::size_t exact = 0;
    std::size_t sent = 0;
    std::size_t spurious = 0;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

FrameCount CountFrames(const std::string& rows, const std::string& sentRows) {
    FrameCount count;
    std::vector<std::string> unmatched = Lines(sentRows);
    count.sent = unmatched.size();
    for (const std::string& row : Lines(rows)) {
        const auto match = std::find(unmatched.begin(), unmatched.end(), row);
        if (match == unmatched.end()) {
            ++count.spurious;
        } else {
            ++count.exact;
            unmatched.erase(match);
        }
    }
    return count;
}

FrameCount MeasureKeying(const KeyingCondition& condition, double snrDb, int recordings,
                         int firstSeed, const std::filesystem::path& folder, bool live,
                         bool showRows = false) {
    FrameCount total;
    for (int r = firstSeed; r < firstSeed + recordings; ++r) {
        CwRecipe recipe = RecordingRecipe(r);
        condition.apply(recipe);
        recipe.snrDb = snrDb;
        if (condition.ebook2cw) {
            const auto keying =
                OtherKeyersKeying(recipe.text, recipe.wpm, recipe.toneHz, recipe.sampleRate, folder,
                                  condition.ebook2cwSpacingWpm);
            if (!keying) {
                return {};
            }
            recipe.keying = *keying;
        }
        const CwRecording recording = GenerateCw(recipe);
        MemorySource source(recording.samples, recording.sampleRate);
        const std::string rows = live ? LiveBeaconRowsText(recording)
                                      : BeaconRowsText(DecodeCw(source, BeaconDecoderSettings()));
        const FrameCount count = CountFrames(rows, BeaconRowsText(recipe.text));
        if (showRows) {
            std::printf("read:\n%s\nsent:\n%s\n", rows.c_str(),
                        BeaconRowsText(recipe.text).c_str());
        }
        total.exact += count.exact;
        total.sent += count.sent;
        total.spurious += count.spurious;
    }
    return total;
}

int MeasureKeyingTable(const std::string& output, int recordings, int firstSeed, bool live) {
    const std::filesystem::path folder = RunFolder("quorix-cw-keying-");
    std::ofstream table(output);
    WriteTableHead(table, {"keying (frames exact of those sent, rows matching none)"},
                   kKeyingSnrDb);
    for (const KeyingCondition& condition : KeyingConditions()) {
        std::string line = "| " + condition.name + " |";
        for (const double snr : kKeyingSnrDb) {
            const FrameCount count =
                MeasureKeying(condition, snr, recordings, firstSeed, folder, live);
            char cell[48];
            std::snprintf(cell, sizeof cell, " %zu/%zu%s |", count.exact, count.sent,
                          count.spurious ? (" +" + std::to_string(count.spurious)).c_str() : "");
            line += cell;
        }
        table << line << "\n";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    std::printf("%d recordings of four frames a point from seed %d (%s); table in %s\n", recordings,
                firstSeed, live ? "live" : "recordings", output.c_str());
    return 0;
}

// Whole passes: the beacon's frames over and over for about ten minutes, a pause between
// frames, through a pass's channel and a receiver's filter and AGC.
constexpr double kPassSeconds = 600;           // at the textbook's 20 WPM
constexpr double kFramePauseSeconds = 3;       // between the beacon's frames
constexpr double kPassSnrMidDb = 6;            // overhead
constexpr double kPassSnrEndsDb = -8;          // at the horizon
constexpr double kPassDopplerSpanHz = 600;     // S-curve, steepest mid-pass
constexpr double kPassDopplerHzPerSecond = 5;  // most of the span in the middle four minutes

// The channel every pass goes through: the receiver tuned to the tone mid-pass, not retuned.
void PassChannel(CwRecipe& recipe) {
    recipe.snrDb = kPassSnrMidDb;
    recipe.snrAtEndsDb = kPassSnrEndsDb;
    recipe.dopplerSpanHz = kPassDopplerSpanHz;
    recipe.dopplerHzPerSecond = kPassDopplerHzPerSecond;
    recipe.receiver = Receiver{};
}

std::vector<KeyingCondition> PassConditions() {
    const auto none = [](CwRecipe&) {};
    const auto otherStation = [](CwRecipe& r) {
        r.otherStation = OtherStation{.offsetHz = 50, .relativeDb = 3, .offsetWandersToHz = 300};
    };
    const auto spin = [](CwRecipe& r) {
        r.spinNullsPerSecond = 0.6;
        r.spinNullDepthDb = 15;
    };
    return {
        {"textbook 1:3, 20 WPM", none},
        {"dash 3.3 dots, edges 6 ms",
         [](CwRecipe& r) {
             r.dashDots = 3.3;
             r.edgeSeconds = 0.006;
         }},
        {"5 % jitter per element, word gaps 10 % long",
         [](CwRecipe& r) {
             r.relativeJitter = 0.05;
             r.wordGapShare = 1.1;
         }},
        {"Farnsworth 25/15",
         [](CwRecipe& r) {
             r.wpm = 25;
             r.spacingWpm = 15;
         }},
        {"ebook2cw 20 WPM", none, true},
        {"ebook2cw Farnsworth 25/15", [](CwRecipe& r) { r.wpm = 25; }, true, 15},
        {"second station +3 dB, 50-300 Hz away, textbook", otherStation},
        {"second station +3 dB, 50-300 Hz away, ebook2cw", otherStation, true},
        {"spin nulls 0.6/s, 15 dB deep, textbook", spin},
        {"spin nulls 0.6/s, 15 dB deep, ebook2cw", spin, true},
    };
}

// A pass's frames: as many as fill kPassSeconds at the textbook's 20 WPM.
std::vector<std::string> PassFrames(int seed) {
    std::mt19937 random(static_cast<std::uint32_t>(1000 * seed + 17));
    std::vector<std::string> frames;
    CwRecipe textbook;
    textbook.leadSeconds = 0;
    for (double seconds = 0; seconds < kPassSeconds; seconds += kFramePauseSeconds) {
        frames.push_back(FrameText(random));
        textbook.text = frames.back();
        seconds += static_cast<double>(TextKeying(textbook).size()) / textbook.sampleRate;
    }
    return frames;
}

// The keying between its first and last key-down.
std::vector<float> Trimmed(const std::vector<float>& keying) {
    constexpr float kKeyUp = 1e-3f;
    const auto up = [](float level) { return level > kKeyUp; };
    const auto first = std::find_if(keying.begin(), keying.end(), up);
    const auto last = std::find_if(keying.rbegin(), keying.rend(), up).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

struct Pass {
    CwRecipe recipe;
    std::vector<std::string> frames;
    std::vector<std::pair<double, double>> frameSeconds;  // each frame's first and last key-down
    double seconds = 0;
};

// A pass keyed frame by frame (so that every keyer pauses alike between frames), its channel
// applied. Empty keying when ebook2cw is wanted and not there.
Pass MakePass(const KeyingCondition& condition, int seed, const std::filesystem::path& folder) {
    Pass pass;
    pass.frames = PassFrames(seed);
    CwRecipe& recipe = pass.recipe;
    condition.apply(recipe);
    PassChannel(recipe);
    recipe.seed = static_cast<std::uint32_t>(seed + 1);
    const double rate = recipe.sampleRate;
    const auto silence = [&](double seconds) {
        recipe.keying.insert(recipe.keying.end(), static_cast<std::size_t>(seconds * rate), 0.0f);
    };
    silence(recipe.leadSeconds);
    for (std::size_t f = 0; f < pass.frames.size(); ++f) {
        CwRecipe frame = recipe;
        frame.keying.clear();
        frame.text = pass.frames[f];
        frame.seed = static_cast<std::uint32_t>(1000 * seed + f);
        std::vector<float> keying;
        if (condition.ebook2cw) {
            const auto other =
                OtherKeyersKeying(frame.text, frame.wpm, frame.toneHz, frame.sampleRate, folder,
                                  condition.ebook2cwSpacingWpm);
            if (!other) {
                recipe.keying.clear();
                return pass;
            }
            keying = Trimmed(*other);
        } else {
            keying = Trimmed(TextKeying(frame));
        }
        if (f > 0) {
            silence(kFramePauseSeconds);
        }
        const double start = static_cast<double>(recipe.keying.size()) / rate;
        recipe.keying.insert(recipe.keying.end(), keying.begin(), keying.end());
        pass.frameSeconds.emplace_back(start, static_cast<double>(recipe.keying.size()) / rate);
        recipe.text += f ? " " : "";
        recipe.text += frame.text;
    }
    silence(recipe.leadSeconds);
    pass.seconds = static_cast<double>(recipe.keying.size()) / rate;
    return pass;
}

std::string ReadRows(const CwRecording& recording, bool live) {
    MemorySource source(recording.samples, recording.sampleRate);
    return live ? LiveBeaconRowsText(recording)
                : BeaconRowsText(DecodeCw(source, BeaconDecoderSettings()));
}

// The frames exact and the spurious rows over `passes` passes from `firstSeed`, offline and
// (when `live`) live. Nothing counted when a keyer is missing.
std::pair<FrameCount, FrameCount> MeasurePasses(const KeyingCondition& condition, int passes,
                                                int firstSeed, const std::filesystem::path& folder,
                                                bool live) {
    FrameCount offline;
    FrameCount heardLive;
    const auto add = [](FrameCount& total, const FrameCount& count) {
        total.exact += count.exact;
        total.sent += count.sent;
        total.spurious += count.spurious;
    };
    for (int seed = firstSeed; seed < firstSeed + passes; ++seed) {
        const Pass pass = MakePass(condition, seed, folder);
        if (pass.recipe.keying.empty()) {
            return {};
        }
        const CwRecording recording = GenerateCw(pass.recipe);
        const std::string sentRows = BeaconRowsText(pass.recipe.text);
        add(offline, CountFrames(ReadRows(recording, false), sentRows));
        if (live) {
            add(heardLive, CountFrames(ReadRows(recording, true), sentRows));
        }
    }
    return {offline, heardLive};
}

std::string FrameCells(const FrameCount& count) {
    if (count.sent == 0) {
        return " n/a | n/a |";
    }
    char cells[48];
    std::snprintf(cells, sizeof cells, " %zu/%zu | %zu |", count.exact, count.sent, count.spurious);
    return cells;
}

int MeasurePassTable(const std::string& output, int passes, int firstSeed, bool live) {
    const std::filesystem::path folder = RunFolder("quorix-cw-pass-");
    std::ofstream table(output);
    table << "| pass | frames exact (offline) | rows matching none (offline) |"
          << (live ? " frames exact (live) | rows matching none (live) |" : "") << "\n"
          << "|---|---:|---:|" << (live ? "---:|---:|" : "") << "\n";
    for (const KeyingCondition& condition : PassConditions()) {
        const auto [offline, heardLive] = MeasurePasses(condition, passes, firstSeed, folder, live);
        const std::string line = "| " + condition.name + " |" + FrameCells(offline) +
                                 (live ? FrameCells(heardLive) : "");
        table << line << "\n";
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    std::printf("%d passes a row from seed %d (%s); table in %s\n", passes, firstSeed,
                live ? "offline and live" : "offline", output.c_str());
    return 0;
}

void WriteWav(const CwRecording& recording, const std::string& path) {
    SF_INFO info{};
    info.samplerate = recording.sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return;
    }
    std::vector<float> samples = recording.samples;
    for (float& sample : samples) {
        sample *= 0.5f;  // clear of full scale
    }
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// The sent row nearest a row read, and how far.
std::pair<std::size_t, std::size_t> NearestSent(const std::string& row,
                                                const std::vector<std::string>& sent) {
    std::size_t best = 0;
    std::size_t distance = std::string::npos;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::size_t d = quorix::EditDistance(row, sent[i]);
        if (d < distance) {
            best = i;
            distance = d;
        }
    }
    return {best, distance};
}

// What the decoder locked on. Offline: for each frame its tone in the frame's first character,
// middle and last character and in the pause after, and the SNR it measured over the frame.
// Live: over each frame, the seconds the stream decoder was not locked, how far its tone was from
// the beacon's over the same stretch at most, its speeds, and the words it heard.
struct Lock {
    static constexpr double kNearEdge = 0.3;  // seconds into the frame's first or last character
    // The stream decoder's lock gives the mean tone of its latest stretch, this long.
    static constexpr double kStreamStretchSeconds = 30;

    static double StretchToneHz(const Pass& pass, double end) {
        const double start = std::max(0.0, end - kStreamStretchSeconds);
        double sum = 0;
        int count = 0;
        for (double t = start; t <= end; t += 1, ++count) {
            sum += HeardToneHz(pass.recipe, t, pass.seconds);
        }
        return sum / count;
    }

    std::optional<CwDecoding> decoding;
    std::optional<LiveHearing> hearing;

    std::string Describe(const Pass& pass, std::size_t frame) const {
        const auto [start, end] = pass.frameSeconds[frame];
        char text[128] = "";
        if (decoding) {
            std::snprintf(
                text, sizeof text, "%5.0f %5.0f %5.0f %5.0f %6.1f",
                decoding->track.At(start + kNearEdge), decoding->track.At((start + end) / 2),
                decoding->track.At(end - kNearEdge),
                decoding->track.At(end + kFramePauseSeconds / 2), decoding->SnrDb(start, end));
        }
        if (hearing) {
            int notLocked = 0;
            double toneOff = 0;
            double slowest = 1e9;
            double fastest = 0;
            for (const auto& [t, lock] : hearing->locks) {
                if (t < start || t > end) {
                    continue;
                }
                if (lock.hold != StreamHold::Locked) {
                    ++notLocked;
                    continue;
                }
                toneOff = std::max(toneOff, std::abs(lock.toneHz - StretchToneHz(pass, t)));
                slowest = std::min(slowest, lock.wpm);
                fastest = std::max(fastest, lock.wpm);
            }
            std::snprintf(text, sizeof text, "%4d %6.0f %5.1f-%4.1f", notLocked, toneOff,
                          fastest > 0 ? slowest : 0.0, fastest);
        }
        return text;
    }

    // The words heard live that start between two moments.
    std::string WordsHeard(double from, double to) const {
        std::string text;
        if (!hearing) {
            return text;
        }
        for (const quorix::HeardWord& word : hearing->words) {
            if (word.startSeconds >= from && word.startSeconds < to) {
                char at[24];
                std::snprintf(at, sizeof at, " %.1f:", word.startSeconds);
                text += at;
                text += word.text;
            }
        }
        return text;
    }
};

// One pass of the table: each frame sent with its moment, SNR and tone, read exact or not,
// then the rows read matching none with the frame nearest them, and what the decoder locked on.
int ShowPass(int row, int seed, bool live, const std::string& wav) {
    const std::filesystem::path folder = RunFolder("quorix-cw-pass-one-");
    const KeyingCondition condition = PassConditions().at(static_cast<std::size_t>(row));
    const Pass pass = MakePass(condition, seed, folder);
    std::filesystem::remove_all(folder);
    if (pass.recipe.keying.empty()) {
        std::fprintf(stderr, "ebook2cw is not installed\n");
        return 1;
    }
    const CwRecording recording = GenerateCw(pass.recipe);
    if (!wav.empty()) {
        WriteWav(recording, wav);
    }
    Lock lock;
    std::string rows;
    if (live) {
        lock.hearing = HearLive(recording);
        rows = lock.hearing->rows;
    } else {
        MemorySource source(recording.samples, recording.sampleRate);
        lock.decoding = DecodeCw(source, BeaconDecoderSettings());
        rows = BeaconRowsText(*lock.decoding);
    }
    const std::vector<std::string> sent = Lines(BeaconRowsText(pass.recipe.text));
    std::vector<std::string> read = Lines(rows);
    std::printf("%s, seed %d, %s, %.0f s", condition.name.c_str(), seed, live ? "live" : "offline",
                pass.seconds);
    if (lock.decoding) {
        std::printf(", read at %.1f WPM, passed over:", lock.decoding->wpm);
        for (const double hz : lock.decoding->passedOverHz) {
            std::printf(" %.0f Hz", hz);
        }
    }
    const bool other = pass.recipe.otherStation.has_value();
    std::printf("\nframe start   end  SNR dB tone Hz: mid  end %s%s read\n",
                other ? "other Hz " : "",
                live ? "lock: not s tone off   WPM " : "track: start  mid  end pause SNR dB ");
    for (std::size_t f = 0; f < sent.size() && f < pass.frameSeconds.size(); ++f) {
        const auto [start, end] = pass.frameSeconds[f];
        const double middle = (start + end) / 2;
        const auto match = std::find(read.begin(), read.end(), sent[f]);
        const bool exact = match != read.end();
        if (exact) {
            read.erase(match);
        }
        const double toneHz = HeardToneHz(pass.recipe, middle, pass.seconds);
        char otherHz[16] = "";
        if (other) {
            std::snprintf(otherHz, sizeof otherHz, " %8.0f",
                          toneHz + OtherStationOffsetHz(*pass.recipe.otherStation, middle));
        }
        std::printf("%5zu %5.0f %5.0f %7.1f %12.0f %4.0f%s %s%s %s  %s\n", f, start, end,
                    HeardSnrDb(pass.recipe, middle, pass.seconds), toneHz,
                    HeardToneHz(pass.recipe, end - Lock::kNearEdge, pass.seconds), otherHz,
                    "       ", lock.Describe(pass, f).c_str(), exact ? "exact" : "LOST ",
                    sent[f].c_str());
        if (!exact && live) {
            const double next =
                f + 1 < pass.frameSeconds.size() ? pass.frameSeconds[f + 1].first : pass.seconds;
            std::printf("      heard:%s\n", lock.WordsHeard(start - 1, next - 1).c_str());
        }
    }
    for (const std::string& row : read) {
        const auto [nearest, distance] = NearestSent(row, sent);
        std::printf("spurious, nearest frame %zu (%zu edits): %s\n", nearest, distance,
                    row.c_str());
    }
    const FrameCount count = CountFrames(rows, BeaconRowsText(pass.recipe.text));
    std::printf("%s: %zu/%zu +%zu\n", condition.name.c_str(), count.exact, count.sent,
                count.spurious);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 3 && std::string(argv[1]) == "--pass-one") {
        bool live = false;
        std::string wav;
        for (int i = 4; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "live") {
                live = true;
            } else {
                wav = argument;
            }
        }
        return ShowPass(std::atoi(argv[2]), std::atoi(argv[3]), live, wav);
    }
    if (argc > 1 && std::string(argv[1]) == "--pass") {
        return MeasurePassTable(
            argc > 2 ? argv[2] : "cw-pass.md", argc > 3 ? std::atoi(argv[3]) : 1,
            argc > 4 ? std::atoi(argv[4]) : 700, argc > 5 && std::string(argv[5]) == "live");
    }
    if (argc > 4 && std::string(argv[1]) == "--keying-one") {
        const KeyingCondition condition = KeyingConditions()[std::atoi(argv[2])];
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qone";
        std::filesystem::create_directories(folder);
        const FrameCount c =
            MeasureKeying(condition, std::atof(argv[3]), 1, std::atoi(argv[4]), folder,
                          argc > 5 && std::string(argv[5]) == "live", true);
        std::printf("%s: %zu/%zu +%zu\n", condition.name.c_str(), c.exact, c.sent, c.spurious);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--keying") {
        return MeasureKeyingTable(
            argc > 2 ? argv[2] : "cw-keying.md", argc > 3 ? std::atoi(argv[3]) : 2,
            argc > 4 ? std::atoi(argv[4]) : 0, argc > 5 && std::string(argv[5]) == "live");
    }
    if (argc > 1 && (std::string(argv[1]) == "--conditions" || std::string(argv[1]) == "--live")) {
        return MeasureConditions(argc > 2 ? argv[2] : "cw-conditions.md",
                                 argc > 3 ? std::atoi(argv[3]) : 2,
                                 std::string(argv[1]) == "--live", argc > 4 ? argv[4] : "");
    }
    const std::string output = argc > 1 ? argv[1] : "cw-accuracy.tsv";
    const int recordings = argc > 2 ? std::atoi(argv[2]) : 2;
    std::vector<Column> columns;
    for (const double wpm : {15.0, 20.0, 25.0}) {
        for (const double tone : {600.0, 1000.0}) {
            for (const int rate : {8000, 48000}) {
                char name[48];
                std::snprintf(name, sizeof name, "%.0fwpm_%.0fHz_%dk", wpm, tone, rate / 1000);
                columns.push_back({name, wpm, tone, rate});
            }
        }
    }
    columns.push_back({"20wpm_drift", 20, 800, 8000, true, false});
    columns.push_back({"20wpm_fading", 20, 800, 8000, false, true});

    std::ofstream tsv(output);
    tsv << "snr_db";
    std::printf("%-8s", "SNR dB");
    for (const Column& column : columns) {
        tsv << '\t' << column.name;
        std::printf(" %14s", column.name.c_str());
    }
    tsv << '\n';
    std::printf("\n");
    for (const double snr : kSnrDb) {
        tsv << snr;
        std::printf("%-8.0f", snr);
        for (const Column& column : columns) {
            const auto [errors, sent] = Measure(column, snr, recordings);
            const double cer = 100.0 * static_cast<double>(errors) / static_cast<double>(sent);
            tsv << '\t' << cer;
            std::printf(" %13.2f%%", cer);
            std::fflush(stdout);
        }
        tsv << '\n';
        std::printf("\n");
    }
    std::printf("character error rate in %%, %d recordings of four frames a point; data in %s\n",
                recordings, output.c_str());
    return 0;
}
