#include "cw_decoder.h"

#include <algorithm>
#include <cmath>

#include "baseband.h"
#include "keying.h"
#include "morse_code.h"
#include "tone_tracker.h"

namespace quorix::dsp {

namespace {

// Long recordings are read in parts of ten minutes, each with half a minute more on either
// side, so memory stays the same however long the pass; characters are kept from the part
// whose middle they start in.
constexpr double kPartSeconds = 600;
constexpr double kPartMarginSeconds = 30;

struct Part {
    std::int64_t first;
    std::int64_t end;
    double keepFrom;
    double keepTo;
};

std::vector<Part> Parts(std::int64_t frames, int rate) {
    const auto part = static_cast<std::int64_t>(kPartSeconds * rate);
    const auto margin = static_cast<std::int64_t>(kPartMarginSeconds * rate);
    if (frames < 0) {
        return {{0, -1, -1e300, 1e300}};
    }
    std::vector<Part> parts;
    for (std::int64_t start = 0; start < frames || parts.empty(); start += part) {
        const bool last = start + part + margin >= frames;
        const std::int64_t stop = last ? frames : start + part;
        parts.push_back({std::max<std::int64_t>(0, start - margin), last ? frames : stop + margin,
                         parts.empty() ? -1e300 : static_cast<double>(start) / rate,
                         last ? 1e300 : static_cast<double>(stop) / rate});
        if (last) {
            break;
        }
    }
    return parts;
}

// The first few minutes of a part: they tell the speed as well as the whole.
Baseband Opening(const Baseband& baseband) {
    constexpr double kSeconds = 180;
    const auto count =
        std::min(baseband.samples.size(), static_cast<std::size_t>(kSeconds * baseband.sampleRate));
    Baseband opening;
    opening.samples.assign(baseband.samples.begin(),
                           baseband.samples.begin() + static_cast<std::ptrdiff_t>(count));
    opening.sampleRate = baseband.sampleRate;
    opening.startSeconds = baseband.startSeconds;
    opening.delaySeconds = baseband.delaySeconds;
    return opening;
}

}  // namespace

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
    const ToneTrack track = TrackTone(source, search, report(0.0, 0.4));
    if (track.empty()) {
        return decoding;
    }
    decoding.toneHz = track.Mean();

    const std::vector<Part> parts = Parts(source.frames(), source.sampleRate());
    std::optional<double> dot;
    double keptSlots = 0;
    double keptSpan = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Part& part = parts[p];
        const double share = 0.6 / static_cast<double>(parts.size());
        const Baseband baseband = MixToBaseband(source, track, part.first, part.end,
                                                report(0.4 + p * share, 0.4 + (p + 1) * share));
        // The speed as given, or as found in the first part with keying; each part then
        // follows small changes of it.
        if (!dot) {
            dot = settings.wpm ? std::optional<double>(1.2 / *settings.wpm)
                               : EstimateDotSeconds(Opening(baseband));
            if (!dot && !settings.wpm) {
                dot = EstimateDotSeconds(baseband);
            }
            if (!dot) {
                continue;
            }
        }
        dot = RefineDotSeconds(baseband, *dot, 0.02);
        const SlotSeries slots = SampleSlots(baseband, *dot);
        const SlotLikelihoods weights = WeighSlots(slots);
        if (!weights.signalFound) {
            continue;
        }
        decoding.signalFound = true;
        decoding.dotSeconds = *dot;
        for (std::size_t k = 0; k < slots.startSeconds.size(); ++k) {
            if (slots.startSeconds[k] >= part.keepFrom && slots.startSeconds[k] < part.keepTo) {
                decoding.slotSeconds.push_back(slots.startSeconds[k]);
                decoding.slotSignalToNoise.push_back(weights.signalToNoise[k]);
            }
        }
        if (slots.startSeconds.size() > 1) {
            keptSlots += static_cast<double>(slots.startSeconds.size() - 1);
            keptSpan += slots.startSeconds.back() - slots.startSeconds.front();
        }
        const auto at = [&](std::size_t slot) {
            return slot < slots.startSeconds.size()
                       ? slots.startSeconds[slot]
                       : slots.startSeconds.back() +
                             static_cast<double>(slot - slots.startSeconds.size() + 1) * *dot;
        };
        for (const LatticeCharacter& c : ReadMorse(weights.logLikelihoodRatio, settings.lines)) {
            const double start = at(c.firstSlot);
            if (start >= part.keepFrom && start < part.keepTo) {
                decoding.characters.push_back({c, start, at(c.endSlot)});
            }
        }
    }
    if (keptSpan > 0) {
        decoding.wpm = 1.2 / (keptSpan / keptSlots);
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

char DecodedCharacter::Shown() const {
    constexpr double kUnreadableMargin = 0.3;
    return lattice.margin < kUnreadableMargin && lattice.beaconLine < 0 ? kUnreadable
                                                                        : lattice.character;
}

std::string CwDecoding::Text() const {
    std::string text;
    for (const DecodedCharacter& c : characters) {
        if (c.lattice.startsWord && !text.empty()) {
            text += ' ';
        }
        text += c.Shown();
    }
    return text;
}

}  // namespace quorix::dsp
