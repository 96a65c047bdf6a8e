#include "listen_command.h"

#include <QDateTime>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "archive_writer.h"
#include "beacon_decoder_settings.h"
#include "heard_stream.h"
#include "pcm_to_mono.h"
#include "stop_request.h"
#include "stream_decoder.h"
#include "telemetry_row.h"
#include "udp_receiver.h"

namespace quorix {
namespace {

constexpr int kUdpRate = 48000;
constexpr int kUdpWaitMilliseconds = 200;
constexpr std::size_t kLargestDatagram = 65536;
constexpr std::size_t kReadSize = 1 << 14;

void Say(const std::string& message) {
    std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

std::string Decimals(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::uint32_t Little32(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t Little16(const char* at) {
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// A WAV stream's header, read from the stream's first bytes: where its samples start, and
// their form. Empty while more bytes are needed; `error` set when it is no WAV it can read.
struct WavForm {
    std::size_t dataStart;
    int rate;
    int channels;
    bool floatSamples;
};

std::optional<WavForm> ReadWavHeader(const std::vector<char>& bytes, std::string& error) {
    std::optional<WavForm> form;
    std::size_t at = 12;
    WavForm found{0, 0, 0, false};
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.data() + at, 4);
        const std::uint32_t size = Little32(bytes.data() + at + 4);
        if (id == "data") {
            found.dataStart = at + 8;
            if (found.rate == 0) {
                error = "the WAV stream has no format before its samples";
            }
            return found.rate == 0 ? std::nullopt : std::optional<WavForm>(found);
        }
        if (at + 8 + size > bytes.size()) {
            return std::nullopt;
        }
        if (id == "fmt " && size >= 16) {
            const char* fmt = bytes.data() + at + 8;
            std::uint16_t format = Little16(fmt);
            if (format == 0xFFFE && size >= 26) {
                format = Little16(fmt + 24);  // the extensible format's sub-format
            }
            const int bits = Little16(fmt + 14);
            found.channels = Little16(fmt + 2);
            found.rate = static_cast<int>(Little32(fmt + 4));
            found.floatSamples = format == 3;
            const bool readable = (format == 1 && bits == 16) || (format == 3 && bits == 32);
            if (!readable || found.channels < 1 || found.rate < 8000) {
                error = "the WAV stream must hold 16-bit or 32-bit float samples at 8 kHz or more";
                return std::nullopt;
            }
        }
        at += 8 + size + (size & 1);
    }
    return form;
}

bool LooksLikeWav(const std::vector<char>& bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// Words and frames as they are decided, written and flushed at once.
class LiveOutput {
  public:
    LiveOutput(const std::string& source, bool text, RowWriter& writer, std::string& out,
               const std::function<void()>& flush, ArchiveWriter* archive)
        : text_(text),
          writer_(writer),
          out_(out),
          flush_(flush),
          archive_(archive),
          source_(source),
          frames_(source,
                  [this](const BeaconFrame& frame, const HeardTime& time) { Row(frame, time); }) {}

    void set_decoder(const dsp::StreamDecoder* decoder) { decoder_ = decoder; }

    void Word(const dsp::StreamedWord& word) {
        if (text_) {
            out_ += Decimals(word.startSeconds, 2) + "\t" + word.text + "\n";
            flush_();
            return;
        }
        frames_.Add({word.text, word.startSeconds, word.endSeconds});
    }

    void Finish() {
        if (!text_) {
            frames_.Finish();
            FrameRowBuilder columns;
            const Cell extra[] = {{"offset_s", CellType::Number, std::nullopt},
                                  {"snr_db", CellType::Number, std::nullopt}};
            writer_.Finish(out_, columns.Build(BeaconFrame{}, {}, extra));
        }
        flush_();
    }

  private:
    void Row(const BeaconFrame& frame, const HeardTime& time) {
        const double snrDb = decoder_ ? decoder_->lock().snrDb : 0;
        const std::string offset = Decimals(time.startSeconds, 2);
        const std::string snr = Decimals(snrDb, 1);
        const Cell extra[] = {{"offset_s", CellType::Number, offset},
                              {"snr_db", CellType::Number, snr}};
        writer_.Append(out_, rows_.Build(frame, {}, extra));
        flush_();
        if (archive_) {
            ArchiveEntry entry;
            entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
            entry.origin.kind = FrameSource::Live;
            entry.origin.name = source_;
            entry.origin.offsetSeconds = time.startSeconds;
            entry.origin.snrDb = snrDb;
            entry.frame = frame;
            archive_->Add(std::move(entry));
            archive_->Flush();
        }
    }

    bool text_;
    RowWriter& writer_;
    std::string& out_;
    const std::function<void()>& flush_;
    ArchiveWriter* archive_;
    std::string source_;
    FrameRowBuilder rows_;
    HeardFrameStream frames_;
    const dsp::StreamDecoder* decoder_ = nullptr;
};

// Raw samples or a WAV stream from standard input, until it ends.
bool ListenToStandardInput(const ListenOptions& options, LiveOutput& output) {
    std::vector<char> chunk(kReadSize);
    std::vector<char> head;
    std::unique_ptr<dsp::PcmToMono> pcm;
    std::unique_ptr<dsp::StreamDecoder> decoder;
    const auto start = [&](int rate, int channels, bool floatSamples) {
        pcm = std::make_unique<dsp::PcmToMono>(channels, floatSamples);
        decoder = std::make_unique<dsp::StreamDecoder>(
            rate, BeaconDecoderSettingsForAudio(options.text),
            [&](const dsp::StreamedWord& word) { output.Word(word); });
        output.set_decoder(decoder.get());
    };
    long got = 0;
    while ((got = ReadAvailable(stdin, chunk)) > 0) {
        std::span<const char> bytes(chunk.data(), static_cast<std::size_t>(got));
        if (!pcm) {
            head.insert(head.end(), bytes.begin(), bytes.end());
            if (head.size() < 12) {
                continue;
            }
            std::string error;
            if (!LooksLikeWav(head)) {
                start(options.rate, options.channels, options.floatSamples);
                bytes = head;
            } else if (const std::optional<WavForm> wav = ReadWavHeader(head, error)) {
                start(wav->rate, wav->channels, wav->floatSamples);
                bytes = std::span<const char>(head).subspan(wav->dataStart);
            } else if (!error.empty()) {
                Say("standard input: " + error);
                return false;
            } else {
                continue;
            }
        }
        decoder->Feed(pcm->Convert(bytes));
        head.clear();
    }
    const int readError = errno;
    if (decoder) {
        decoder->Finish();
    }
    if (got < 0) {
        Say(std::string("cannot read standard input: ") + std::strerror(readError));
        return false;
    }
    return true;
}

// 16-bit mono datagrams at 48 kHz from a UDP port, until a stop is requested.
bool ListenToUdp(const ListenOptions& options, LiveOutput& output) {
    std::string error;
    const std::unique_ptr<UdpReceiver> receiver = UdpReceiver::Open(*options.udp, error);
    if (!receiver) {
        Say("cannot listen on UDP " + *options.udp + ": " + error);
        return false;
    }
    dsp::StreamDecoder decoder(kUdpRate, BeaconDecoderSettingsForAudio(options.text),
                               [&](const dsp::StreamedWord& word) { output.Word(word); });
    output.set_decoder(&decoder);
    dsp::PcmToMono pcm(1, false);
    std::vector<char> datagram(kLargestDatagram);
    std::size_t wrongSize = 0;
    while (!StopRequested()) {
        const long got = receiver->Receive(datagram, kUdpWaitMilliseconds);
        if (got < 0) {
            Say(std::string("cannot receive on UDP: ") + std::strerror(errno));
            break;
        }
        if (got == 0) {
            continue;
        }
        if (got % 2 != 0 || static_cast<std::size_t>(got) > datagram.size()) {
            if (wrongSize++ == 0) {
                Say("a datagram of " + std::to_string(got) +
                    " bytes is no 16-bit samples: skipped, as are any more");
            }
            continue;
        }
        decoder.Feed(
            pcm.Convert(std::span<const char>(datagram.data(), static_cast<std::size_t>(got))));
    }
    decoder.Finish();
    if (wrongSize > 0) {
        Say(std::to_string(wrongSize) + " datagrams of the wrong size skipped");
    }
    return true;
}

}  // namespace

int Listen(const ListenOptions& options, RowWriter& writer, std::string& out,
           const std::function<void()>& flush, ArchiveWriter* archive) {
    CatchStopRequests();
    const std::string source = options.udp ? "udp:" + *options.udp : "-";
    LiveOutput output(source, options.text, writer, out, flush, archive);
    const bool read =
        options.udp ? ListenToUdp(options, output) : ListenToStandardInput(options, output);
    output.Finish();
    if (StopRequested()) {
        return StopExitStatus();
    }
    return read ? 0 : 1;
}

}  // namespace quorix
