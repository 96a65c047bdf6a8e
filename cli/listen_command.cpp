/*
 * Decodes live audio for the listen command, from standard input or from UDP datagrams, and writes
 * each word or row as soon as it is decided. The reading loops pass bytes to LiveDecoder, which
 * turns them into mono samples for a dsp::StreamDecoder; its words go to LiveOutput. With --text,
 * LiveOutput prints the words with their start times; otherwise it hands them to a
 * HeardFrameStream, which calls Row back with each frame. Row writes and flushes the row, then
 * passes the frame to forwarding and the archive. Listen finishes the reading, with the decoder's
 * Finish, before LiveOutput's Finish, so the last words reach the output before its last frame is
 * handed over.
 */
#include "listen_command.h"

#include <QDateTime>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "archive_writer.h"
#include "beacon_decoder_settings.h"
#include "forwarding.h"
#include "frame_times.h"
#include "heard_stream.h"
#include "pcm_to_mono.h"
#include "stop_request.h"
#include "stream_decoder.h"
#include "telemetry_row.h"
#include "udp_receiver.h"
#include "wav_stream_header.h"

namespace quorix {
namespace {

// UDP audio is taken as 48000 samples a second whatever --rate says; --rate is for standard input
// alone.
constexpr int kUdpRate = 48000;
// Each wait for a datagram lasts at most this long, so a stop request is noticed within about 200
// ms.
constexpr int kUdpWaitMilliseconds = 200;
// The buffer each datagram is received into.
constexpr std::size_t kLargestDatagram = 65536;
// Standard input is read 16 KiB at a time.
constexpr std::size_t kReadSize = 1 << 14;
// Float samples run from -1 to 1; a stream going this far past is said to be odd.
constexpr float kFarPastFullScale = 2;
constexpr std::size_t kWavStartBytes = 12;  // enough to tell a WAV stream from raw samples

void Say(const std::string& message) {
    std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

// Live words are read as for rows in either mode, so that --text prints the very words the
// rows are made of: the beacon's lines are what the decoder locks onto and follows.
dsp::CwDecoderSettings LiveDecoderSettings(const ListenOptions& options) {
    // Options override only the tone and the speed; each is an optional, and an empty one leaves
    // the decoder to find the value itself.
    dsp::CwDecoderSettings settings = BeaconDecoderSettingsForAudio(false);
    settings.toneHz = options.toneHz;
    settings.wpm = options.wpm;
    return settings;
}

// A fixed number of decimals: Decimals(3.14159, 2) is "3.14".
std::string Decimals(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Words and frames as they are decided, written and flushed at once.
class LiveOutput {
  public:
    // writer, out and flush are kept by reference and must outlive the object; frames_ is given a
    // callback that runs Row on this object.
    LiveOutput(const std::string& source, bool text, RowWriter& writer, std::string& out,
               const std::function<void()>& flush, ArchiveWriter* archive,
               LiveForwarding* forwarding)
        : text_(text),
          writer_(writer),
          out_(out),
          flush_(flush),
          archive_(archive),
          forwarding_(forwarding),
          source_(source),
          frames_(source,
                  [this](const BeaconFrame& frame, const HeardTime& time) { Row(frame, time); }) {}

    // Set by LiveDecoder's constructor so Row can read the decoder's SNR; until then Row writes 0.
    void set_decoder(const dsp::StreamDecoder* decoder) { decoder_ = decoder; }

    // A word handed over in part is printed once it is whole, as the rows take it.
    void Word(const dsp::StreamedWord& word) {
        // In row mode each word goes straight to the frame stream with its start and end seconds,
        // and nothing is printed here.
        if (!text_) {
            frames_.Add({word.text, word.startSeconds, word.endSeconds});
            return;
        }
        // A part that goes on from the held word is joined to it; the word keeps the start time of
        // its first part.
        if (heldWord_ && word.goesOnFromTheLast) {
            heldWord_->text += word.text;
        } else {
            PrintHeldWord();
            heldWord_ = word;
        }
        // Worked example: "QU" arrives open and is held; "O2" goes on from it and is not open, so
        // "QUO2" is printed once, at the first part's start time.
        if (!word.open) {
            PrintHeldWord();
        }
    }

    void Finish() {
        // In row mode nothing is ever held, since Word returns before holding, so this prints only
        // in text mode.
        PrintHeldWord();
        if (!text_) {
            // The stream hands over the frame still being gathered before the writer finishes.
            frames_.Finish();
            FrameRowBuilder columns;
            // The extra cells have the same names and types as in Row, so the writer finishes with
            // the columns its rows had.
            const Cell extra[] = {{"offset_s", CellType::Number, std::nullopt},
                                  {"snr_db", CellType::Number, std::nullopt},
                                  FrameTimes::NoReceived(),
                                  FrameTimes::NoBeacon(),
                                  {"source", CellType::Text, std::nullopt},
                                  {"copies", CellType::Integer, std::nullopt}};
            writer_.Finish(out_, columns.Build(BeaconFrame{}, {}, extra));
        }
        flush_();
    }

  private:
    void PrintHeldWord() {
        if (heldWord_) {
            out_ += Decimals(heldWord_->startSeconds, 2) + "\t" + heldWord_->text + "\n";
            flush_();
            heldWord_.reset();
        }
    }

    void Row(const BeaconFrame& frame, const HeardTime& time) {
        // The SNR is the decoder's lock at the moment the frame is decided, not an average over
        // the frame.
        const double snrDb = decoder_ ? decoder_->lock().snrDb : 0;
        const std::string offset = Decimals(time.startSeconds, 2);
        const std::string snr = Decimals(snrDb, 1);
        // Received when decided, a few seconds after the frame's last element.
        const std::int64_t receivedUtcMs = NowUtcMs();
        // The received time also serves as the reference, so the frame's own stamp is placed in
        // the year nearest to now.
        times_.Set(frame, receivedUtcMs, receivedUtcMs);
        const Cell extra[] = {{"offset_s", CellType::Number, offset},
                              {"snr_db", CellType::Number, snr},
                              times_.received(),
                              times_.beacon(),
                              {"source", CellType::Text, "live", true},
                              {"copies", CellType::Integer, "1"}};
        // The row is written and flushed before the frame is archived, so a reader of the output
        // sees it first.
        writer_.Append(out_, rows_.Build(frame, {}, extra));
        flush_();
        ArchiveEntry entry;
        entry.receivedUtcMs = receivedUtcMs;
        entry.origin.kind = FrameSource::Live;
        entry.origin.name = source_;
        entry.origin.offsetSeconds = time.startSeconds;
        entry.origin.snrDb = snrDb;
        entry.frame = frame;
        // Forward reads the entry before Add takes it by move; in the other order forwarding would
        // get a moved-from entry.
        if (forwarding_) {
            forwarding_->Forward(entry);
        }
        if (archive_) {
            archive_->Add(std::move(entry));
            // Flushing after each frame writes it to the archive at once instead of letting
            // entries pile up.
            archive_->Flush();
        }
    }

    bool text_;
    RowWriter& writer_;
    std::string& out_;
    // A reference to the caller's function: the function given to the constructor must live as
    // long as this object.
    const std::function<void()>& flush_;
    ArchiveWriter* archive_;
    LiveForwarding* forwarding_;
    std::string source_;
    FrameRowBuilder rows_;
    FrameTimes times_;
    // frames_ is declared after rows_ and times_, which Row uses, so those are constructed before
    // the stream that calls Row.
    HeardFrameStream frames_;
    const dsp::StreamDecoder* decoder_ = nullptr;
    std::optional<dsp::StreamedWord> heldWord_;
};

// The live decoder with what turns bytes into its samples.
class LiveDecoder {
  public:
    // pcm_ mixes the interleaved channels to one; each word the decoder decides goes to the
    // output.
    LiveDecoder(int rate, int channels, bool floatSamples, const dsp::CwDecoderSettings& settings,
                LiveOutput& output)
        : pcm_(channels, floatSamples),
          decoder_(rate, settings,
                   [&output](const dsp::StreamedWord& word) { output.Word(word); }) {
        output.set_decoder(&decoder_);
    }
    void Feed(std::span<const char> bytes) {
        decoder_.Feed(pcm_.Convert(bytes));
        // Said once, the first time the peak reaches past 2, with the value reached so far;
        // decoding goes on unchanged.
        if (!saidFarPast_ && pcm_.peak() > kFarPastFullScale) {
            saidFarPast_ = true;
            Say("float samples go far past the full scale of 1 (to " + Decimals(pcm_.peak(), 1) +
                " so far): decoded as they are; are they floats?");
        }
    }
    void Finish() { decoder_.Finish(); }

  private:
    dsp::PcmToMono pcm_;
    dsp::StreamDecoder decoder_;
    bool saidFarPast_ = false;
};

// Raw samples or a WAV stream from standard input, until it ends.
bool ListenToStandardInput(const ListenOptions& options, LiveOutput& output) {
    std::vector<char> chunk(kReadSize);
    // Until 12 bytes are in hand, reads only collect in head; a read of 5 bytes and then one of 10
    // are handled together as 15.
    std::string head;  // the first bytes, until they tell raw samples from a WAV stream
    std::optional<WavStreamHeader> wav;
    std::optional<LiveDecoder> decoder;
    long got = 0;
    while ((got = ReadAvailable(stdin, chunk)) > 0) {
        std::span<const char> bytes(chunk.data(), static_cast<std::size_t>(got));
        if (!decoder && !wav) {
            head.append(bytes.data(), bytes.size());
            if (head.size() < kWavStartBytes) {
                continue;
            }
            // From here bytes is the whole of head, every byte read so far, so nothing read while
            // deciding is lost or handled twice.
            bytes = head;
            // A WAV stream waits for its header before a decoder is made; raw samples get one at
            // once, with the rate, channels and sample form of the options.
            if (WavStreamHeader::StartsOne(head)) {
                wav.emplace();
            } else {
                decoder.emplace(options.rate, options.channels, options.floatSamples,
                                LiveDecoderSettings(options), output);
            }
        }
        // Until the header parser reports Done, bytes go to it; Refused ends the listening with
        // its reason.
        if (!decoder) {
            const WavStreamHeader::State state = wav->Take(bytes);
            if (state == WavStreamHeader::State::Refused) {
                Say("standard input: " + wav->error());
                return false;
            }
            if (state == WavStreamHeader::State::Done) {
                const WavStreamHeader::Form& form = wav->form();
                // The decoder then takes the stream's own rate, channels and sample form, whatever
                // the options said.
                decoder.emplace(form.rate, form.channels, form.floatSamples,
                                LiveDecoderSettings(options), output);
            }
        }
        if (decoder) {
            decoder->Feed(bytes);
        }
        // head is used once: afterwards a decoder or a WAV header exists, so later reads skip the
        // branch above.
        head.clear();
    }
    // errno is kept at once, before Finish and Say can change it.
    const int readError = errno;
    // The decoder is finished even after a read error, so what was already decoded is handed over.
    if (decoder) {
        decoder->Finish();
    }
    if (got < 0) {
        Say(std::string("cannot read standard input: ") + std::strerror(readError));
        return false;
    }
    // A WAV stream that ends inside its header never got a decoder, and fails here.
    if (wav && !decoder) {
        Say("standard input: the WAV stream ended before its samples began");
        return false;
    }
    return true;
}

// Datagrams from one sender at a time: the first heard, until it has been silent a while and
// another sends. Every other sender is named once, the first few of them by name.
class FollowedSender {
  public:
    using Clock = std::chrono::steady_clock;

    // The first sender is followed with nothing said. Worked example with A followed: B sending 3
    // seconds after A's last datagram is skipped; B sending after A has been quiet for 6 seconds
    // becomes the one followed.
    bool Accept(const std::string& sender, Clock::time_point now) {
        if (followed_.empty() || (sender != followed_ && now - lastHeard_ > kSenderSilence)) {
            if (!followed_.empty()) {
                Say("following " + sender + " now: " + followed_ + " has sent nothing for " +
                    std::to_string(kSenderSilence.count()) + " seconds");
            }
            followed_ = sender;
        }
        if (sender == followed_) {
            lastHeard_ = now;
            return true;
        }
        ++skipped_;
        // Up to 8 distinct senders are named, each once, since insert reports true only the first
        // time; any more are skipped silently but still counted.
        if (named_.size() < kNamedSenders && named_.insert(sender).second) {
            Say("datagrams from " + sender + " are skipped: following " + followed_ +
                ", the first sender");
        }
        return false;
    }
    std::size_t skipped() const { return skipped_; }

  private:
    static constexpr std::chrono::seconds kSenderSilence{5};
    static constexpr std::size_t kNamedSenders = 8;
    std::string followed_;
    // Read only once followed_ is set, and then always after it was assigned.
    Clock::time_point lastHeard_;
    std::set<std::string> named_;
    std::size_t skipped_ = 0;
};

// 16-bit mono datagrams at 48 kHz from a UDP port, until a stop is requested.
bool ListenToUdp(const ListenOptions& options, LiveOutput& output) {
    const UdpEndpoint& endpoint = *options.udp;
    std::string error;
    const std::unique_ptr<UdpReceiver> receiver = UdpReceiver::Open(endpoint, error);
    if (!receiver) {
        Say("cannot listen on UDP " + endpoint.text + ": " + error);
        return false;
    }
    // Datagrams are always decoded as one channel of 16-bit samples at 48 kHz, whatever --rate,
    // --channels or --sample-format say.
    LiveDecoder decoder(kUdpRate, 1, false, LiveDecoderSettings(options), output);
    std::vector<char> datagram(kLargestDatagram);
    std::string sender;
    FollowedSender followed;
    std::size_t wrongSize = 0;
    // The loop ends only on a stop request or a receive error; each Receive waits at most 200 ms,
    // so a stop is seen that often.
    while (!StopRequested()) {
        const long got = receiver->Receive(datagram, kUdpWaitMilliseconds, sender);
        if (got < 0) {
            Say(std::string("cannot receive on UDP: ") + std::strerror(errno));
            break;
        }
        // A result of 0 is passed over; the sender is checked before the size, so a wrong-sized
        // datagram from another sender counts among the other senders' skips.
        if (got == 0 || !followed.Accept(sender, FollowedSender::Clock::now())) {
            continue;
        }
        // An odd byte count cannot be whole 16-bit samples; only the first such datagram is said,
        // the rest counted for the summary.
        if (got % 2 != 0 || static_cast<std::size_t>(got) > datagram.size()) {
            if (wrongSize++ == 0) {
                Say("a datagram of " + std::to_string(got) +
                    " bytes is no 16-bit samples: skipped, as are any more");
            }
            continue;
        }
        decoder.Feed(std::span<const char>(datagram.data(), static_cast<std::size_t>(got)));
    }
    // Finish lets the decoder decide the words still open when the stream stopped.
    decoder.Finish();
    if (wrongSize > 0) {
        Say(std::to_string(wrongSize) + " datagrams of the wrong size skipped");
    }
    if (followed.skipped() > 0) {
        Say(std::to_string(followed.skipped()) + " datagrams from other senders skipped");
    }
    return true;
}

}  // namespace

// Stop requests are caught first, so Ctrl-C ends the reading loop and everything decided so far is
// still written.
int Listen(const ListenOptions& options, RowWriter& writer, std::string& out,
           const std::function<void()>& flush, ArchiveWriter* archive, LiveForwarding* forwarding) {
    CatchStopRequests();
    // The source name goes into each row and archive entry: "udp:" with the endpoint's text, or
    // "-" for standard input.
    const std::string source = options.udp ? "udp:" + options.udp->text : "-";
    LiveOutput output(source, options.text, writer, out, flush, archive, forwarding);
    const bool read =
        options.udp ? ListenToUdp(options, output) : ListenToStandardInput(options, output);
    // Finished after the input ends for any reason, a stop included, so held words and the last
    // frame are written.
    output.Finish();
    // After a stop request the stop's status is returned, whatever the reading reported.
    if (StopRequested()) {
        return StopExitStatus();
    }
    return read ? 0 : 1;
}

}  // namespace quorix
