#include "cw_decoder.h"

#include <algorithm>
#include <cmath>

#include "baseband.h"
#include "keying.h"
#include "morse_code.h"
#include "tone_tracker.h"

namespace quorix::dsp {

CwDecoding DecodeCw(SampleSource& source, const CwDecoderSettings& settings) {
    CwDecoding decoding;
    const auto report = [&](double from, double to) {
        return [&settings, from, to](double fraction) {
            if (settings.progress) {
                settings.progress(from + (to - from) * fraction);
            }
        };
    };
    ToneSearch search;
    search.hintHz = settings.toneHz;
    const ToneTrack track = TrackTone(source, search, report(0.0, 0.45));
    if (track.empty()) {
        return decoding;
    }
    decoding.toneHz = track.Mean();
    const Baseband baseband = MixToBaseband(source, track, report(0.45, 0.9));

    const std::optional<double> dot = settings.wpm
                                          ? RefineDotSeconds(baseband, 1.2 / *settings.wpm, 0.05)
                                          : EstimateDotSeconds(baseband);
    if (!dot) {
        return decoding;
    }
    decoding.dotSeconds = *dot;
    const SlotSeries slots = SampleSlots(baseband, *dot);
    const SlotLikelihoods weights = WeighSlots(slots);
    if (!weights.signalFound) {
        return decoding;
    }
    decoding.signalFound = true;
    if (!slots.startSeconds.empty()) {
        const double span = slots.startSeconds.back() - slots.startSeconds.front();
        decoding.wpm = 1.2 / (span / static_cast<double>(slots.startSeconds.size() - 1));
    }
    decoding.slotSeconds = slots.startSeconds;
    decoding.slotSignalToNoise = weights.signalToNoise;
    for (const LatticeCharacter& c : ReadMorse(weights.logLikelihoodRatio, settings.beaconLayout)) {
        const auto at = [&](std::size_t slot) {
            return slot < slots.startSeconds.size()
                       ? slots.startSeconds[slot]
                       : slots.startSeconds.back() + (slot - slots.startSeconds.size() + 1) * *dot;
        };
        decoding.characters.push_back({c, at(c.firstSlot), at(c.endSlot)});
    }
    if (settings.progress) {
        settings.progress(1.0);
    }
    return decoding;
}

double CwDecoding::SnrDb(double fromSeconds, double toSeconds) const {
    std::vector<float> ratios;
    for (std::size_t k = 0; k < slotSeconds.size(); ++k) {
        if (slotSeconds[k] >= fromSeconds && slotSeconds[k] <= toSeconds &&
            slotSignalToNoise[k] >= kClearSignalToNoise) {
            ratios.push_back(slotSignalToNoise[k]);
        }
    }
    if (ratios.empty() || dotSeconds <= 0) {
        return 0;
    }
    // The key-down level where the signal is strongest: fading and slots that straddle an
    // edge only lower it.
    const std::size_t upper = ratios.size() * 3 / 4;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(upper),
                     ratios.end());
    // Over one dot the matched filter gathers the tone's energy against noise in 1 / dot Hz.
    return 10 * std::log10(std::max<double>(ratios[upper], 1e-6) / (2500.0 * dotSeconds));
}

std::string CwDecoding::Text() const {
    std::string text;
    for (const DecodedCharacter& c : characters) {
        if (c.lattice.startsWord && !text.empty()) {
            text += ' ';
        }
        text +=
            c.lattice.margin < 0.3 && c.lattice.beaconLine < 0 ? kUnreadable : c.lattice.character;
    }
    return text;
}

}  // namespace quorix::dsp
