#pragma once

#include "cw_decoder.h"

namespace quorix {

// Decoder settings for the beacon: its labelled lines from the telemetry layout, so that
// digits after a label are read as hexadecimal; with `freeText`, plain Morse.
dsp::CwDecoderSettings BeaconDecoderSettingsForAudio(bool freeText);

}  // namespace quorix
