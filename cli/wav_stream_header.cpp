/*
 * Reads a WAV header from pieces of any size. Take gathers exactly the bytes the current part
 * needs into pending_ before Step acts on them. After the RIFF header come chunk headers, and a
 * "fmt " chunk's first bytes go to ReadFormat for checking. Other chunks, and the rest of the
 * format chunk, are passed over by counting skipped_ down. A "data" chunk header ends the header,
 * but only after a format was read.
 */
#include "wav_stream_header.h"

#include <algorithm>
#include <cstring>

#include "command_options.h"

namespace quorix {
namespace {

constexpr std::size_t kRiffBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
// The format chunk as far as it is read: the extensible format's sub-format included.
constexpr std::size_t kFormatBytesRead = 26;
// Format codes: 1 is integer PCM, 3 is IEEE float, and 0xFFFE is the extensible form, whose real
// code sits at offset 24.
constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

// Bytes are read as unsigned so they do not sign-extend; the top byte is widened before the shift
// by 24 so it stays out of int's sign bit.
std::uint32_t Little32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t Little16(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace

bool WavStreamHeader::StartsOne(std::span<const char> firstBytes) {
    return firstBytes.size() >= kRiffBytes && std::memcmp(firstBytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(firstBytes.data() + 8, "WAVE", 4) == 0;
}

WavStreamHeader::State WavStreamHeader::Take(std::span<const char>& bytes) {
    while (!bytes.empty()) {
        if (skipped_ > 0) {
            const auto passed =
                static_cast<std::size_t>(std::min<std::uint64_t>(skipped_, bytes.size()));
            bytes = bytes.subspan(passed);
            skipped_ -= passed;
            continue;
        }
        // Only what the current part still lacks is copied, so a part split across calls is
        // completed by the next call. With too few bytes, the loop leaves `bytes` empty and
        // returns Reading.
        const std::size_t taken = std::min(wanted_ - pending_.size(), bytes.size());
        pending_.append(bytes.data(), taken);
        bytes = bytes.subspan(taken);
        if (pending_.size() < wanted_) {
            break;
        }
        const State state = Step();
        pending_.clear();
        // On Done, `bytes` has been advanced just past the data chunk header, so what remains are
        // samples.
        if (state != State::Reading) {
            return state;
        }
    }
    return State::Reading;
}

// One whole part of the header is pending.
WavStreamHeader::State WavStreamHeader::Step() {
    if (part_ == Part::Riff) {
        if (!StartsOne(pending_)) {
            return Refuse("standard input is no WAV stream");
        }
        part_ = Part::ChunkHeader;
        wanted_ = kChunkHeaderBytes;
        return State::Reading;
    }
    if (part_ == Part::Format) {
        part_ = Part::ChunkHeader;
        wanted_ = kChunkHeaderBytes;
        // The rest of the format chunk is queued as a skip; the loop applies it before gathering
        // the next chunk header.
        skipped_ = formatRest_;
        return ReadFormat();
    }
    const std::uint32_t size = Little32(pending_.data() + 4);
    // Chunks take an even number of bytes: size 17 occupies 18. The 64-bit sum keeps 0xFFFFFFFF +
    // 1 from wrapping.
    const std::uint64_t padded = size + (size & 1u);
    if (pending_.compare(0, 4, "data") == 0) {
        return formatRead_ ? State::Done
                           : Refuse("the WAV stream has no format before its samples");
    }
    if (pending_.compare(0, 4, "fmt ") == 0) {
        // 16 bytes are needed to reach the bits per sample at offset 14.
        if (size < 16) {
            return Refuse("the WAV stream's format is cut short");
        }
        part_ = Part::Format;
        // A 16-byte PCM format reads 16 and skips 0; a 40-byte extensible one reads 26 and skips
        // 14.
        wanted_ = std::min<std::size_t>(size, kFormatBytesRead);
        formatRest_ = padded - wanted_;
        return State::Reading;
    }
    skipped_ = padded;  // a chunk of no use here: a list of tags, a cue, ...
    return State::Reading;
}

WavStreamHeader::State WavStreamHeader::ReadFormat() {
    const char* format = pending_.data();
    std::uint16_t code = Little16(format);
    // A format chunk under 26 bytes keeps code 0xFFFE and is refused below.
    if (code == kExtensible && pending_.size() >= kFormatBytesRead) {
        code = Little16(format + 24);  // the extensible format's sub-format
    }
    const std::uint32_t channels = Little16(format + 2);
    const std::uint32_t rate = Little32(format + 4);
    const int bits = Little16(format + 14);
    // E.g. 24-bit PCM or 16-bit float is refused.
    if (!((code == kPcm && bits == 16) || (code == kFloat && bits == 32))) {
        return Refuse("the WAV stream must hold 16-bit or 32-bit float samples");
    }
    if (rate < static_cast<std::uint32_t>(kLowestSampleRate) ||
        rate > static_cast<std::uint32_t>(kHighestSampleRate)) {
        return Refuse("the WAV stream's rate, " + std::to_string(rate) + " Hz, is not from " +
                      std::to_string(kLowestSampleRate) + " to " +
                      std::to_string(kHighestSampleRate));
    }
    if (channels < 1 || channels > static_cast<std::uint32_t>(kMostChannels)) {
        return Refuse("the WAV stream's " + std::to_string(channels) +
                      " channels are not from 1 to " + std::to_string(kMostChannels));
    }
    form_ = {static_cast<int>(rate), static_cast<int>(channels), code == kFloat};
    formatRead_ = true;
    return State::Reading;
}

WavStreamHeader::State WavStreamHeader::Refuse(std::string reason) {
    error_ = std::move(reason);
    return State::Refused;
}

}  // namespace quorix
