/*
 * Builds the beacon's decoder settings from the telemetry layout: one entry per layout line, its
 * label and character count, or none for free text.
 */
#include "beacon_decoder_settings.h"

#include "telemetry_layout.h"

namespace quorix {

dsp::CwDecoderSettings BeaconDecoderSettingsForAudio(bool freeText) {
    dsp::CwDecoderSettings settings;
    for (const BeaconLineFormat& line : kBeaconLines) {
        // With freeText the loop adds nothing, so lines stays empty and every other setting keeps
        // its default.
        if (!freeText) {
            settings.lines.push_back({std::string(line.label), static_cast<int>(line.characters)});
        }
    }
    return settings;
}

}  // namespace quorix
