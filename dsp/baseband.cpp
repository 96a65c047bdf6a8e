#include "baseband.h"

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "noise_blanker.h"
#include "receiver_gain.h"

namespace quorix::dsp {
namespace {

constexpr std::size_t kChunk = 4096;
constexpr unsigned kFilterDelay = 5;
// At 120 Hz/s the tone moves 1.2 Hz between retunings: small beside a dot's bandwidth.
constexpr double kRetuneSeconds = 0.01;  // output samples: long enough for 60 dB of stop band

// How close to the unit circle a notch's pole sits: the notch is about a hertz wide at the
// baseband's rate, narrow beside the keying's sidebands.
constexpr float kNotchPole = 0.98f;

// Takes out a steady carrier at an offset from the tone that may drift: a complex notch, zero
// on the unit circle and its pole just inside.
class CarrierNotch {
  public:
    std::complex<float> Filter(std::complex<float> x, double offsetHz, double rate) {
        const std::complex<float> turn =
            std::polar(1.0f, static_cast<float>(2 * std::numbers::pi * offsetHz / rate));
        const std::complex<float> y = x - turn * previousIn_ + kNotchPole * turn * previousOut_;
        previousIn_ = x;
        previousOut_ = y;
        return y;
    }

  private:
    std::complex<float> previousIn_{};
    std::complex<float> previousOut_{};
};

// The decimator's low-pass taps (Kaiser window, 60 dB), designed once for each decimation: a
// live stream decodes a stretch every second, and the design costs more than the filtering.
std::span<float> DecimatorTaps(unsigned decimation) {
    constexpr float kStopBandDb = 60.0f;
    thread_local std::map<unsigned, std::vector<float>> designed;
    std::vector<float>& taps = designed[decimation];
    if (taps.empty()) {
        taps.resize(2 * decimation * kFilterDelay + 1);
        liquid_firdes_kaiser(static_cast<unsigned>(taps.size()),
                             0.5f / static_cast<float>(decimation), kStopBandDb, 0.0f, taps.data());
    }
    return taps;
}

// The baseband as the receiver would have given it at a steady gain.
void TakeOutGainSwings(ReceiverGain& gain, Baseband& baseband) {
    gain.Finish();
    if (!gain.Swings()) {
        return;
    }
    for (std::size_t i = 0; i < baseband.samples.size(); ++i) {
        const double heard = static_cast<double>(i) / baseband.sampleRate - baseband.delaySeconds;
        baseband.samples[i] /= static_cast<float>(gain.AmplitudeAt(heard));
    }
}

}  // namespace

Baseband MixToBaseband(SampleSource& source, const ToneTrack& track, std::int64_t first,
                       std::int64_t end, const std::function<void(double)>& progress,
                       std::span<const ToneTrack> carriers, GainSwings gainSwings) {
    const int rate = source.sampleRate();
    const auto decimation = static_cast<unsigned>(std::max(2L, std::lround(rate / kBasebandRate)));
    Baseband baseband;
    baseband.sampleRate = static_cast<double>(rate) / decimation;
    NoiseBlanker blanker(rate);
    std::optional<ReceiverGain> gain;
    if (gainSwings == GainSwings::TakenOut) {
        gain.emplace(rate);
    }
    std::vector<CarrierNotch> notches(carriers.size());
    baseband.delaySeconds =
        kFilterDelay / baseband.sampleRate + static_cast<double>(blanker.delay()) / rate;
    baseband.startSeconds = static_cast<double>(first) / rate;
    const std::int64_t total = end >= 0 ? end - first : source.frames() - first;
    if (total > 0) {
        baseband.samples.reserve(static_cast<std::size_t>(total / decimation + 1));
    }

    if (first == 0) {
        source.Rewind();
    } else if (!source.Seek(first)) {
        return baseband;
    }
    nco_crcf oscillator = nco_crcf_create(LIQUID_NCO);
    const std::span<float> taps = DecimatorTaps(decimation);
    firdecim_crcf decimator =
        firdecim_crcf_create(decimation, taps.data(), static_cast<unsigned>(taps.size()));
    // The FIR's gain is its taps' sum; scaling keeps levels comparable between rates.
    firdecim_crcf_set_scale(decimator, 1.0f / static_cast<float>(decimation));
    std::vector<float> input(kChunk);
    std::vector<liquid_float_complex> complexInput(kChunk);
    std::vector<liquid_float_complex> mixed(kChunk);
    std::vector<liquid_float_complex> pendingInput;
    pendingInput.reserve(kChunk + decimation);
    std::int64_t position = first;
    for (;;) {
        const std::size_t want =
            end >= 0 ? static_cast<std::size_t>(std::clamp<std::int64_t>(end - position, 0, kChunk))
                     : kChunk;
        const std::size_t got = want == 0 ? 0 : source.Read(std::span<float>(input.data(), want));
        if (got == 0) {
            break;
        }
        if (gain) {
            gain->Add(std::span<const float>(input.data(), got));
        }
        blanker.Process(std::span<float>(input.data(), got));
        for (std::size_t i = 0; i < got; ++i) {
            complexInput[i] = {input[i], 0.0f};
        }
        // The oscillator follows the track, retuned often enough for a fast Doppler pass.
        const auto retune = static_cast<std::size_t>(std::max(1.0, kRetuneSeconds * rate));
        for (std::size_t from = 0; from < got; from += retune) {
            const std::size_t count = std::min(retune, got - from);
            const double seconds = (static_cast<double>(position) + static_cast<double>(from) +
                                    static_cast<double>(count) / 2) /
                                   rate;
            nco_crcf_set_frequency(
                oscillator, static_cast<float>(2 * std::numbers::pi * track.At(seconds) / rate));
            nco_crcf_mix_block_down(oscillator, complexInput.data() + from, mixed.data() + from,
                                    static_cast<unsigned>(count));
        }
        pendingInput.insert(pendingInput.end(), mixed.begin(),
                            mixed.begin() + static_cast<std::ptrdiff_t>(got));
        const std::size_t outputs = pendingInput.size() / decimation;
        for (std::size_t o = 0; o < outputs; ++o) {
            liquid_float_complex y;
            firdecim_crcf_execute(decimator, &pendingInput[o * decimation], &y);
            // Twice the mixed amplitude: a real tone of amplitude A gives A / 2 at 0 Hz.
            std::complex<float> sample(2.0f * y.real(), 2.0f * y.imag());
            const double seconds =
                static_cast<double>(first) / rate +
                static_cast<double>(baseband.samples.size()) / baseband.sampleRate;
            for (std::size_t c = 0; c < carriers.size(); ++c) {
                const double offset = carriers[c].At(seconds) - track.At(seconds);
                if (std::abs(offset) < baseband.sampleRate / 2) {
                    sample = notches[c].Filter(sample, offset, baseband.sampleRate);
                }
            }
            baseband.samples.push_back(sample);
        }
        pendingInput.erase(pendingInput.begin(), pendingInput.begin() + static_cast<std::ptrdiff_t>(
                                                                            outputs * decimation));
        position += static_cast<std::int64_t>(got);
        if (progress && total > 0) {
            progress(static_cast<double>(position - first) / static_cast<double>(total));
        }
    }
    firdecim_crcf_destroy(decimator);
    nco_crcf_destroy(oscillator);
    if (gain) {
        TakeOutGainSwings(*gain, baseband);
    }
    return baseband;
}

}  // namespace quorix::dsp
