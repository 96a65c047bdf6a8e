#pragma once

#include <functional>
#include <optional>
#include <string>

#include "udp_receiver.h"

namespace quorix {

class ArchiveWriter;
class LiveForwarding;
class RowWriter;

struct ListenOptions {
    int rate = 48000;  // raw samples on standard input
    int channels = 1;
    bool floatSamples = false;       // f32le; otherwise s16le
    std::optional<UdpEndpoint> udp;  // 16-bit mono datagrams at 48 kHz
    bool text = false;               // words with their times instead of rows
    std::optional<double> toneHz;    // the tone to start from, then followed as it drifts
    std::optional<double> wpm;       // otherwise measured from the keying
};

// Decodes live audio (raw samples or a WAV stream on standard input, or UDP datagrams) until
// it ends or a stop is requested, appending each row (or word) to `out` and flushing it as
// soon as it is decided; `archive`, when given, keeps each frame, and `forwarding` forwards it. The
// exit status: 0, 1 when the input failed, 128 and the signal after a stop request.
int Listen(const ListenOptions& options, RowWriter& writer, std::string& out,
           const std::function<void()>& flush, ArchiveWriter* archive,
           LiveForwarding* forwarding = nullptr);

}  // namespace quorix
