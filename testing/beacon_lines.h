#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cw_decoder.h"
#include "cw_generator.h"
#include "heard_lines.h"
#include "morse_lattice.h"
#include "stream_decoder.h"

namespace quorix::dsp {

// The beacon's labelled lines, for the Morse lattice.
std::vector<LabelledLine> BeaconLabelledLines();

// Blind decoding of the beacon: the tone and speed found, the beacon's lines expected.
CwDecoderSettings BeaconDecoderSettings();

// The rows a decoding gives, as quorix audio finds and assembles them: one line per frame, the
// frame's three values separated by blanks (empty where a line is missing).
std::string BeaconRowsText(const CwDecoding& decoding);

// The rows of a recording decoded live: fed as a receiver would in 20 ms blocks.
std::string LiveBeaconRowsText(const CwRecording& recording);

// The same decoding as heard: the words with their times, the decoder's lock once a second
// (the moment, what it held), and the rows.
struct LiveHearing {
    std::vector<HeardWord> words;
    std::vector<std::pair<double, StreamLock>> locks;
    std::string rows;
};
LiveHearing HearLive(const CwRecording& recording);

// The same for the text sent: "QUO2 A011230455F QUO3 ... QUO4 ..." frame after frame.
std::string BeaconRowsText(const std::string& sent);

// Another keyer's keying of `text`: ebook2cw's, its own edges and timing, as key-down levels at
// `sampleRate` (CwRecipe::keying), with Farnsworth spacing at `spacingWpm` where given. Empty
// when ebook2cw is not installed or fails; its files go into `folder`.
std::optional<std::vector<float>> OtherKeyersKeying(const std::string& text, double wpm,
                                                    double toneHz, int sampleRate,
                                                    const std::filesystem::path& folder,
                                                    double spacingWpm = 0);

}  // namespace quorix::dsp
