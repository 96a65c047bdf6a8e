// Writes a recording of two beacons on the air at once, at different tones, for the
// screenshot of the receiver:  two_beacons OUTPUT.wav
#include <cstdio>

#include "audio_file.h"
#include "cw_generator.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: two_beacons OUTPUT.wav\n");
        return 2;
    }
    quorix::dsp::CwRecipe first;
    first.text = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    first.toneHz = 700;
    first.snrDb = 8;
    first.sampleRate = 48000;
    first.leadSeconds = 2;
    quorix::dsp::CwRecipe second = first;
    second.text = "QUO2 B0212304510 QUO3 7C7B7F7D81807A85 QUO4 80FFD3D4";
    second.toneHz = 1450;
    second.wpm = 24;
    second.snrDb = 14;
    second.seed = 2;
    const quorix::dsp::CwRecording both =
        quorix::dsp::Mixed(quorix::dsp::GenerateCw(first), quorix::dsp::GenerateCw(second));
    if (!quorix::dsp::WriteAudioFile(argv[1], both.samples, both.sampleRate)) {
        std::fprintf(stderr, "two_beacons: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
