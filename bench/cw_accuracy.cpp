// Character error rate of the recording decoder against SNR, blind (no tone or speed given),
// on recordings made by the generator: beacon frames with random values, read in the default
// beacon mode. Prints a table and writes it as tab-separated data for plotting.
//   cw_accuracy [OUTPUT.tsv] [RECORDINGS_PER_POINT]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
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

// Four frames with random values.
std::string BeaconText(std::mt19937& random) {
    std::string text;
    for (int frame = 0; frame < 4; ++frame) {
        text += frame ? " QUO2 A0" : "QUO2 A0";
        text += RandomHex(random, 9) + " QUO3 " + RandomHex(random, 16) + " QUO4 " +
                RandomHex(random, 8);
    }
    return text;
}

// Errors and sent characters over the recordings of one point.
std::pair<std::size_t, std::size_t> Measure(const Column& column, double snrDb, int recordings) {
    std::size_t errors = 0;
    std::size_t sent = 0;
    for (int r = 0; r < recordings; ++r) {
        std::mt19937 random(static_cast<std::uint32_t>(1000 * r + 17));
        CwRecipe recipe;
        recipe.text = BeaconText(random);
        recipe.wpm = column.wpm;
        recipe.toneHz = column.toneHz;
        recipe.sampleRate = column.sampleRate;
        recipe.snrDb = snrDb;
        recipe.jitter = 0.02;
        recipe.seed = static_cast<std::uint32_t>(r + 1);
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

}  // namespace

int main(int argc, char* argv[]) {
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
