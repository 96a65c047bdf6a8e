#pragma once

#include <vector>

#include "cw_decoder.h"
#include "morse_lattice.h"

namespace quorix::dsp {

// The beacon's labelled lines, from the telemetry layout, for the Morse lattice.
std::vector<LabelledLine> BeaconLabelledLines();

// Blind decoding of the beacon: the tone and speed found, the beacon's lines expected.
CwDecoderSettings BeaconDecoderSettings();

}  // namespace quorix::dsp
