// quorix: the command-line companion of the desktop decoder.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <QDateTime>

#include "archive_writer.h"
#include "audio_command.h"
#include "beacon_decoder.h"
#include "characters.h"
#include "command_options.h"
#include "disk_flush.h"
#include "forward_command.h"
#include "frame_times.h"
#include "listen_command.h"
#include "log_reader.h"
#include "report_text.h"
#include "report_writer.h"
#include "shown_name.h"
#include "stop_request.h"
#include "system_separators.h"
#include "telemetry_row.h"

namespace quorix {
namespace {

#ifdef _WIN32
// Standard output is put in binary mode on Windows in main, so the text report writes "\r\n"
// itself.
constexpr std::string_view kPlatformLineEnd = "\r\n";
#else
constexpr std::string_view kPlatformLineEnd = "\n";
#endif

// Exit statuses as the help gives them: 0 success, 1 when an input, a save, the archive or the
// output failed, 2 for a usage error.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The line "Rows hold: COLUMNS." must appear verbatim once: GeneralHelp finds it and replaces it
// with the real column list.
constexpr std::string_view kHelp =
    R"(Usage: quorix frame QUO2 [QUO3 [QUO4]] [--format text|csv|json] [--save [--dir DIR]]
       quorix log [--format csv|json] [--received TIME] [--db PATH|URL] [--forward ...] [FILE...]
       quorix audio [--format csv|json] [--start TIME] [--text] [--tone HZ] [--wpm N] [--verbose] [--db PATH|URL] [--forward ...] RECORDING...
       quorix listen [--rate HZ] [--sample-format s16le|f32le] [--channels N]
                     [--udp [ADDR:]PORT] [--format csv|json] [--text] [--tone HZ] [--wpm N]
                     [--db PATH|URL] [--forward ...] [-]
       quorix export [--db PATH|URL] [--from TIME] [--to TIME] [--format csv|json]
       quorix forward [--db PATH|URL] [--dry-run]
       quorix settings [--callsign CALL] [--locator LOCATOR | --position LAT,LON]
                       [--norad N] [--server URL]... [--with-problems] [--save]
       quorix help [COMMAND] | --help | --version

Decodes the CW telemetry beacon of the QUORIX satellite.

Commands:
  frame   decode one frame and print its report, the same 23 lines that "Save"
          writes in the window; numbers use your locale's separators
  log     read beacon logs and print one row a frame; standard input when no
          FILE is given, or for "-"
  audio   decode the beacon from recordings of the pass (WAV, FLAC, OGG, ...):
          the tone and the speed are found by themselves; one row a frame with
          offset_s and snr_db before the times
  listen  decode the beacon live: raw samples or a WAV stream on standard input
          (rtl_fm ... | quorix listen -), or UDP audio datagrams; each row as
          soon as its frame is decided
  export  print the frames kept in the archive as log prints them, with
          offset_s, snr_db, source and copies as well
  forward send the frames waiting in the archive's outbox to the servers
  settings  print the station settings in force (never a password or key);
          --save keeps the ones given
  help    show this help, or a command's own

Options:
  --format FORMAT  text (frame only), csv or json; log prints csv by default
  --save           frame: save the report file as "Save" does, print the status;
                   settings: keep the settings given
  --dir DIR        frame: save into DIR instead of the current directory
  --received TIME  log: when lines without a time stamp of their own came (UTC
                   unless a zone follows: 2026-12-01T10:00:00+02:00)
  --start TIME     audio: when the recordings began
  --tone HZ        audio, listen: the tone starts near HZ, then is followed
  --wpm N          audio, listen: the speed is near N words per minute
  --text           audio, listen: print the decoded words with their times instead
  --rate HZ        listen: the rate of raw samples on standard input (48000)
  --sample-format FORMAT  listen: s16le (the default) or f32le, the raw samples
                   on standard input
  --channels N     listen: channels of raw samples, mixed (1)
  --udp [ADDR:]PORT  listen: 16-bit mono datagrams at 48 kHz on this port
  --verbose        audio: say the tone, speed and SNR found in every recording
  --db PATH|URL    log, audio, listen: keep every frame in this archive as well; export:
                   read this archive. An SQLite file, or postgresql://user@host/name
                   for a server; export reads your own archive without it
  --from TIME      export: frames received from TIME on (UTC, 2026-12-01T10:00)
  --to TIME        export: frames received up to TIME
  --forward        log, audio, listen: post each frame to the station's servers
                   (SiDS); a frame waits in the archive (--db, or your own) until
                   each server has taken it
  --server URL     the server to post to, in place of the settings' (repeat it
                   for more than one): http:// or https://
  --norad N        the satellite's NORAD catalogue number
  --callsign CALL  the station's call sign
  --locator LOCATOR  the station's Maidenhead locator (JO62qm)
  --position LAT,LON  the station's latitude and longitude in degrees
  --with-problems  forward frames with problems too, not only whole ones
  --dry-run        forward: print what would be sent, send nothing
  --help, -h       show the help (after a command: that command's) and exit
  --version        show the version and exit

An option's value follows it, or an "=" (--format=json); an operand that
starts with "-" goes after -- (quorix log -- -odd.log). An option that a
command does not have is refused.

Rows hold: COLUMNS.
A value whose digits were not all received is empty, and problems says why.

Exit status: 0 when every input was read, 1 when an input could not be read, a
save failed or (forward) frames still wait, 2 for a usage error,
130 after Ctrl-C (128 and the signal). Frames left waiting to be forwarded are
said on standard error.
)";

// Each command's own help: its usage line and what it does.
struct CommandHelp {
    std::string_view name;
    std::string_view text;
};

// HelpAskedFor looks commands up here by name; asking for the help of a name not listed is a usage
// error.
constexpr CommandHelp kCommandHelp[] = {
    {"frame",
     R"(Usage: quorix frame QUO2 [QUO3 [QUO4]] [--format text|csv|json] [--save [--dir DIR]]

Decodes one frame and prints its report, the same 23 lines that "Save" writes in
the window, with your locale's separators; or one row as csv or json.
  --format FORMAT  text (the default), csv or json
  --save           save the report file as "Save" does; the status goes to
                   standard output, or to standard error with csv or json
  --dir DIR        save into DIR instead of the current directory
)"},
    {"log", R"(Usage: quorix log [--format csv|json] [--received TIME] [--db PATH|URL] [FILE...]

Reads beacon logs and prints one row a frame; standard input when no FILE is
given, or for "-". From a pipe or a terminal each row is written as soon as its
frame is complete. A log line that begins with a date and time (2026-12-01
03:14:07, UTC unless a zone follows) is when its frame was received.
  --format FORMAT  csv (the default) or json
  --received TIME  when the lines without a time stamp came; without it their
                   beacon time is taken nearest the log's modification time
  --db PATH|URL    keep every frame in this archive as well: an SQLite file, or
                   postgresql://user@host:port/name for a server
  --forward        post each frame to the station's servers (SiDS) as well;
                   it waits in the archive (--db, or your own) until taken
  --server URL     post to URL in place of the settings' servers (repeatable)
  --norad N, --callsign CALL, --locator LOCATOR, --position LAT,LON
                   the station settings for this run (see quorix settings)
  --with-problems  forward frames with problems too
)"},
    {"listen",
     R"(Usage: quorix listen [--rate HZ] [--sample-format s16le|f32le] [--channels N]
                     [--udp [ADDR:]PORT] [--format csv|json] [--text] [--tone HZ] [--wpm N]
                     [--db PATH|URL] [-]

Decodes the beacon live and prints one row a frame, with offset_s (seconds into
the stream) and snr_db, as soon as the frame is decided (a few seconds after
its last element); Ctrl-C ends with everything decided so far written.
Standard input holds raw little-endian samples, or a WAV stream:
  rtl_fm -M usb -f 437.1M -s 48000 - | quorix listen --rate 48000 -
  parec --raw --format=s16le --rate=48000 --channels=1 | quorix listen -
  --rate HZ        the rate of raw samples, 8000 to 192000 (48000)
  --sample-format FORMAT  s16le (the default) or f32le, the raw samples;
                   floats going far past 1 are said once
  --channels N     channels of raw samples, mixed to one (1)
  --udp [ADDR:]PORT  listen to 16-bit mono datagrams at 48 kHz on this port
                   instead, as SDR receivers stream them; IPv4 only. The first
                   sender is followed, any other named and skipped
  --format FORMAT  csv (the default) or json
  --text           print the decoded words with their times instead
  --tone HZ        start from the tone near HZ (200 to 3000), then follow it as
                   it drifts; otherwise the whole band is searched
  --wpm N          read at N words per minute (5 to 60); otherwise measured
  --db PATH|URL    keep every frame in this archive as well
  --forward        post each frame to the station's servers (SiDS) as well;
                   it waits in the archive (--db, or your own) until taken
  --server URL     post to URL in place of the settings' servers (repeatable)
  --norad N, --callsign CALL, --locator LOCATOR, --position LAT,LON
                   the station settings for this run (see quorix settings)
  --with-problems  forward frames with problems too
)"},
    {"help", R"(Usage: quorix help [COMMAND]

Shows the general help, or COMMAND's own: frame, log, audio, listen, export,
forward or settings.
)"},
    {"forward", R"(Usage: quorix forward [--db PATH|URL] [--dry-run]

Posts the frames waiting in the archive's outbox to their servers, each once
more, and says how many were sent and how many still wait; your own archive
unless --db names one. A frame a server took (HTTP 2xx) is never sent to it
again; one it refused (HTTP 4xx) is kept, not retried. Exit status 1 while
frames still wait.
  --db PATH|URL    an SQLite file, or postgresql://user@host:port/name
  --dry-run        print each waiting post, its server and its fields; send nothing
)"},
    {"settings",
     R"(Usage: quorix settings [--callsign CALL] [--locator LOCATOR | --position LAT,LON]
                       [--norad N] [--server URL]... [--with-problems] [--save]

Prints the station settings in force: those of the window's Station dialog with
the options given over them. A password or a query's values in a server's URL
are never printed. --save keeps the settings given for the window and the
command line alike.
  --callsign CALL  the station's call sign: letters, digits, / and -
  --locator LOCATOR  a Maidenhead locator: JO62, JO62qm or JO62qm45
  --position LAT,LON  latitude and longitude in degrees, north and east positive
  --norad N        the satellite's NORAD catalogue number
  --server URL     a server frames are posted to (repeat it for more): for
                   SatNOGS DB https://db.satnogs.org/api/telemetry/
  --with-problems  frames with problems are forwarded too
  --save           keep these settings
)"},
    {"export", R"(Usage: quorix export [--db PATH|URL] [--from TIME] [--to TIME] [--format csv|json]

Prints the frames kept in the archive, oldest first, as the rows log prints,
then offset_s, snr_db, received_utc, beacon_time_utc, source and copies;
your own archive (XDG_DATA_HOME/quorix/archive.sqlite) unless --db names one.
  --db PATH|URL    an SQLite file, or postgresql://user@host:port/name
  --from TIME      frames received from TIME on: UTC, as 2026-12-01 or
                   2026-12-01T10:00:00
  --to TIME        frames received up to TIME
  --format FORMAT  csv (the default) or json
)"},
    {"audio",
     R"(Usage: quorix audio [--format csv|json] [--start TIME] [--text] [--tone HZ] [--wpm N] [--verbose] RECORDING...

Decodes the beacon from recordings of the pass (WAV, FLAC, OGG, ...) and prints
one row a frame with more columns: offset_s, snr_db, received_utc and
beacon_time_utc.
  --format FORMAT  csv (the default) or json
  --start TIME     when the recordings began (UTC unless a zone follows);
                   else their metadata, else their file's time less their length
  --text           print the decoded words with their times instead
  --tone HZ        the tone starts near HZ (200 to 3000), then is followed
  --wpm N          the speed is near N words per minute (5 to 60)
  --verbose        say the tone, speed and SNR found in every recording; a
                   recording without frames is always named on standard error
  --db PATH|URL    keep every frame in this archive as well: an SQLite file, or
                   postgresql://user@host:port/name for a server
  --forward        post each frame to the station's servers (SiDS) as well;
                   it waits in the archive (--db, or your own) until taken
  --server URL     post to URL in place of the settings' servers (repeatable)
  --norad N, --callsign CALL, --locator LOCATOR, --position LAT,LON
                   the station settings for this run (see quorix settings)
  --with-problems  forward frames with problems too
)"},
};

// The column names of the rows, wrapped to the help's width.
std::string WrappedColumnList(std::string_view lead) {
    // The rows' columns are read from a row built for an empty frame with the two time cells, so
    // the list always matches what log prints.
    constexpr std::size_t kWidth = 80;
    FrameRowBuilder builder;
    std::string text(lead);
    std::size_t lineStart = 0;
    const Cell times[] = {FrameTimes::NoReceived(), FrameTimes::NoBeacon()};
    const TelemetryRow& columns = builder.Build(BeaconFrame{}, {}, times);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Each name ends with a comma, the last with a full stop.
        const std::string word =
            std::string(columns[i].column) + (i + 1 < columns.size() ? "," : ".");
        // The +1 allows for the space before the word. Worked example: with 75 characters on the
        // line, "problems," (9) would reach 85, past 80, so it starts the next line with no space.
        if (text.size() - lineStart + 1 + word.size() > kWidth) {
            text += '\n';
            lineStart = text.size();
        } else if (i > 0) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

std::string GeneralHelp() {
    std::string help(kHelp);
    const std::string_view placeholder = "Rows hold: COLUMNS.";
    // The list replaces the placeholder in a copy; kHelp itself is never changed.
    help.replace(help.find(placeholder), placeholder.size(), WrappedColumnList("Rows hold: "));
    return help;
}

// Buffered standard output; remembers a failed write, and a reader gone, after which nothing
// more is written.
class Output {
  public:
    // Anything still buffered is written when the object goes, even on an early return.
    ~Output() { Flush(); }
    std::string& buffer() { return buffer_; }
    // Rows from files collect up to 1 MiB before they are written.
    void FlushIfLarge() {
        if (buffer_.size() >= kFlushSize) {
            Flush();
        }
    }
    // After the reader has gone nothing more is written, but the buffer is still cleared so it
    // cannot grow; the result is false after any failure, for the rest of the run.
    bool Flush() {
        if (!closed_ && !buffer_.empty() &&
            std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
            Failed();
        }
        buffer_.clear();
        if (!closed_ && std::fflush(stdout) != 0) {
            Failed();
        }
        return !failed_;
    }
    bool closed() const { return closed_; }

  private:
    void Failed() {
        failed_ = true;
        // Only a broken pipe closes the output; after any other failure later writes are still
        // tried.
        closed_ = errno == EPIPE;
    }

    static constexpr std::size_t kFlushSize = 1 << 20;
    std::string buffer_;
    bool failed_ = false;
    bool closed_ = false;
};

void PrintError(const std::string& message) {
    std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

// No --format means csv.
std::unique_ptr<RowWriter> MakeRowWriter(const std::string& format) {
    if (format.empty() || format == "csv") {
        return std::make_unique<CsvRowWriter>();
    }
    if (format == "json") {
        return std::make_unique<JsonRowWriter>();
    }
    throw UsageError("unknown format '" + format + "'; use csv or json");
}

int RunFrame(const std::vector<std::string>& args, Output& out) {
    const Options options = ParseOptions(args, Command::Frame);
    // One to as many operands as there are beacon lines, each a line in order QUO2, QUO3, QUO4.
    if (options.operands.empty() || options.operands.size() > kBeaconLineCount) {
        throw UsageError("frame takes one to three beacon lines: QUO2 [QUO3 [QUO4]]");
    }
    // --dir is only meaningful with --save, so alone it is refused.
    if (options.directory && !options.save) {
        throw UsageError("--dir goes with --save");
    }
    // Bytes below 0x20 and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is allowed.
    for (const std::string& line : options.operands) {
        if (std::any_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            throw UsageError("a beacon line cannot hold control characters");
        }
    }
    BeaconFrame frame;
    // Operand k fills line k; lines not given stay absent.
    for (std::size_t k = 0; k < options.operands.size(); ++k) {
        frame.lines[k].present = true;
        frame.lines[k].text = options.operands[k];
        frame.lines[k].characters = CountCharacters(options.operands[k]);
    }
    // With csv or json the row goes to the buffer first; an unknown format is refused only after
    // the check for csv and json.
    const bool dataOutput = options.format == "csv" || options.format == "json";
    if (dataOutput) {
        FrameRowBuilder rows;
        MakeRowWriter(options.format)->Append(out.buffer(), rows.Build(frame));
    } else if (!options.format.empty() && options.format != "text") {
        throw UsageError("unknown format '" + options.format + "'; use text, csv or json");
    }

    // Without --save, csv or json gives the row and nothing else.
    if (dataOutput && !options.save) {
        return kExitOk;  // the row is all that was asked for
    }

    TelemetryView view;
    for (std::size_t k = 0; k < options.operands.size(); ++k) {
        // Each line is cut to the characters its line has, counted in characters rather than
        // bytes.
        view.Text1[k] = CharacterSlice(options.operands[k], 0, kBeaconLines[k].characters);
    }
    // The locale's separators are used both for the report printed and for the file saved.
    const NumberSeparators separators = SystemNumberSeparators();
    DecodeBeaconLines(view, separators);
    if (options.save) {
        // Either way WriteReport leaves its status in view.Label9; an empty directory text is used
        // when --dir is not given.
        const bool saved = WriteReport(view, options.directory.value_or(std::string()), separators);
        if (!saved) {
            // The buffer is written before the error, so a csv or json row already made comes out
            // before the message.
            out.Flush();
            PrintError(view.Label9);
            return kExitFailure;
        }
        if (dataOutput) {  // the status must not mix with the data
            std::fprintf(stderr, "%s\n", view.Label9.c_str());
        } else {
            out.buffer() += view.Label9;
            out.buffer() += kPlatformLineEnd;
        }
    } else {
        out.buffer() += ReportText(view, kPlatformLineEnd);
    }
    return kExitOk;
}

// The current time is only a fallback; callers replace it with a better received time where they
// have one.
ArchiveEntry ReceivedNow(const BeaconFrame& frame, FrameOrigin origin) {
    ArchiveEntry entry;
    entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    entry.origin = std::move(origin);
    entry.frame = frame;
    return entry;
}

// When a log's frames came, for their beacon times: a line's own time stamp, else the time
// given to --received, else the log's modification time (standard input: the time each frame
// is read).
class LogReception {
  public:
    // Standard input has no file time, so Reference then takes the current time at each frame.
    LogReception(const std::string& name, std::optional<std::int64_t> given)
        : given_(given), modified_(name == "-" ? std::nullopt : ModifiedUtcMs(name)) {}

    // The time shown as received: a line's time stamp, or --received.
    std::optional<std::int64_t> Received(const BeaconFrame& frame) const {
        // Worked example: a frame without a time stamp in a log read without --received has no
        // received time, and its reference is the file's modification time.
        return frame.loggedUtcMs ? frame.loggedUtcMs : given_;
    }
    std::int64_t Reference(const BeaconFrame& frame) const {
        return Received(frame).value_or(modified_ ? *modified_ : NowUtcMs());
    }

  private:
    std::optional<std::int64_t> given_;
    std::optional<std::int64_t> modified_;
};
// Keeps a frame in the archive and forwards it, where asked.
void Keep(ArchiveEntry entry, ArchiveWriter* archive, LiveForwarding* forwarding) {
    // Forwarding reads the entry before Add takes it by move.
    if (forwarding) {
        forwarding->Forward(entry);
    }
    if (archive) {
        archive->Add(std::move(entry));
    }
}

// Streams one log through the reader; false when it could not be read. A pipe or terminal is
// read as it delivers and each row is written as soon as its frame is complete; a file is read
// in large pieces. A stop request ends the reading with everything so far written.
bool ReadLog(const std::string& name, std::optional<std::int64_t> received, RowWriter& writer,
             Output& out, ArchiveWriter* archive, LiveForwarding* forwarding) {
    const bool standardInput = name == "-";
    // Opened in binary mode so the bytes reach the reader as they are in the file, line ends
    // included.
    std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        PrintError("cannot read '" + name + "': " + std::strerror(errno));
        return false;
    }
    // A pipe or terminal gets each row written as soon as its frame is complete; a file hands a
    // frame over when the next one begins and is written in large pieces.
    const bool live = IsLiveStream(file);
    const std::string shown = ShownName(name);
    const LogReception reception(name, received);
    FrameRowBuilder rows;
    FrameTimes times;
    BeaconLogReader reader(
        shown,
        [&](const BeaconFrame& frame) {
            const std::int64_t reference = reception.Reference(frame);
            times.Set(frame, reception.Received(frame), reference);
            const Cell extra[] = {times.received(), times.beacon()};
            writer.Append(out.buffer(), rows.Build(frame, {}, extra));
            if (archive || forwarding) {
                FrameOrigin origin;
                origin.kind = FrameSource::Log;
                origin.name = shown;
                // The reader sets line for each frame it makes, from where the frame's label
                // stood.
                origin.line = static_cast<std::int64_t>(*frame.line);
                ArchiveEntry entry = ReceivedNow(frame, std::move(origin));
                // The received time is the line's stamp or --received, else the time of reading;
                // the reference used for the beacon time is kept as heardUtcMs.
                entry.receivedUtcMs = reception.Received(frame).value_or(entry.receivedUtcMs);
                entry.heardUtcMs = reference;
                Keep(std::move(entry), archive, forwarding);
            }
            if (live) {
                out.Flush();
            } else {
                out.FlushIfLarge();
            }
        },
        live ? BeaconLogReader::Handover::AsSoonAsComplete
             : BeaconLogReader::Handover::AtNextFrame);
    // Static, so the 1 MiB buffer is allocated once and reused for every log.
    static std::vector<char> chunk(1 << 20);
    long got = 0;
    // Once the output's reader is gone, the rest is read for the archive alone.
    while ((got = ReadAvailable(file, chunk)) > 0 && !(out.closed() && !archive && !forwarding)) {
        reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    // errno is kept before fclose can change it.
    const int error = errno;
    if (!standardInput) {
        std::fclose(file);
    }
    // Finished even after a read error, so the last frame read still gets its row.
    reader.Finish();
    if (got < 0) {
        PrintError("cannot read '" + name + "': " + std::strerror(error));
        return false;
    }
    return true;
}

// The archive named by --db, to write; or to read, the user's own where none is named (and
// none while the user's own is not made yet). Empty, with the reason printed, when it cannot
// be opened.
std::unique_ptr<FrameArchive> OpenArchive(const std::optional<std::string>& database,
                                          FrameArchive::Access access, bool& failed) {
    // Writing without --db means no archive at all; reading without --db means the user's own.
    failed = false;
    const bool reads = access == FrameArchive::Access::Read;
    if (!database && !reads) {
        return nullptr;
    }
    std::string error;
    const std::optional<ArchiveLocation> location = ArchiveLocationOf(database.value_or(""), error);
    if (!location) {
        throw UsageError("--db: " + error);
    }
    // When the user's own archive has not been made yet, there is nothing to read and no failure:
    // export then prints no rows.
    if (!database && !std::filesystem::exists(location->path)) {
        return nullptr;
    }
    std::unique_ptr<FrameArchive> archive = FrameArchive::Open(*location, error, access);
    if (!archive) {
        PrintError("cannot open the archive " + location->Describe() + ": " + error);
        failed = true;
    }
    return archive;
}

std::unique_ptr<ArchiveWriter> ArchiveWriterFor(const Options& options, bool& failed) {
    std::unique_ptr<FrameArchive> archive =
        OpenArchive(options.database, FrameArchive::Access::Write, failed);
    if (!archive) {
        return nullptr;
    }
    // The writer reports its problems through PrintError.
    return std::make_unique<ArchiveWriter>(std::move(archive), PrintError);
}

// Writes what waits for the archive; false, said, when frames could not be kept.
bool FinishArchive(ArchiveWriter* archive) {
    // No archive counts as success; otherwise the frames the writer still holds are counted in the
    // message.
    if (!archive || archive->Flush()) {
        return true;
    }
    PrintError(std::to_string(archive->waiting()) + " frames could not be archived");
    return false;
}

int RunLog(const std::vector<std::string>& args, Output& out) {
    Options options = ParseOptions(args, Command::Log);
    const std::unique_ptr<RowWriter> writer = MakeRowWriter(options.format);
    // No operand reads standard input, as "-" does.
    if (options.operands.empty()) {
        options.operands.push_back("-");
    }
    bool archiveFailed = false;
    // Forwarding and archive are set up before any input is read, so unsound settings are refused
    // before a row is written.
    const std::unique_ptr<LiveForwarding> forwarding = StartForwarding(options);
    const std::unique_ptr<ArchiveWriter> archive = ArchiveWriterFor(options, archiveFailed);
    if (archiveFailed) {
        return kExitFailure;
    }
    // --received is parsed once and used for every log given.
    const std::optional<std::int64_t> received =
        options.received
            ? std::optional<std::int64_t>(OptionTimeUtcMs("--received", *options.received))
            : std::nullopt;
    CatchStopRequests();
    bool allRead = true;
    for (const std::string& name : options.operands) {
        // ReadLog comes before the &&, so every log is read even after one fails.
        allRead = ReadLog(name, received, *writer, out, archive.get(), forwarding.get()) && allRead;
        // After a stop request, or when the output has gone and no archive is kept, the remaining
        // logs are not read.
        if (StopRequested() || (out.closed() && !archive)) {
            break;
        }
    }
    FrameRowBuilder columns;
    const Cell extra[] = {FrameTimes::NoReceived(), FrameTimes::NoBeacon()};
    // The writer finishes with the columns of an empty frame and its two empty time cells, the
    // same columns as the rows.
    writer->Finish(out.buffer(), columns.Build(BeaconFrame{}, {}, extra));
    out.Flush();
    // Output first, then the archive, then forwarding's last try, which can take up to 10 seconds.
    const bool archived = FinishArchive(archive.get());
    FinishForwarding(forwarding.get());
    // A stop request sets the exit status ahead of any read failure.
    if (StopRequested()) {
        return StopExitStatus();
    }
    return allRead && archived ? kExitOk : kExitFailure;
}

// A time given to --from or --to: an ISO 8601 date or date and time, UTC unless it says;
// all of it must read as one.
std::int64_t UtcMilliseconds(const std::string& option, const std::string& text) {
    const QString given = QString::fromStdString(text);
    QDateTime time = QDateTime::fromString(given, Qt::ISODate);
    if (!time.isValid()) {
        // A date alone becomes midnight UTC of that day.
        time = QDateTime(QDate::fromString(given, "yyyy-MM-dd"), QTime(0, 0), Qt::UTC);
    }
    if (!time.isValid()) {
        throw UsageError(option + " takes a UTC time such as 2026-12-01T10:00, not '" + text + "'");
    }
    // A time read without a zone would count as local time; setting the spec to UTC keeps its
    // figures as they are.
    if (time.timeSpec() == Qt::LocalTime) {
        time.setTimeSpec(Qt::UTC);
    }
    return time.toMSecsSinceEpoch();
}

// A stored number as short as it reads back exactly.
std::string_view ExactNumber(std::optional<double> value, std::array<char, 32>& text) {
    if (!value) {
        return {};
    }
    // to_chars without a precision writes the shortest text that reads back to the same double,
    // 0.1 as "0.1"; 32 characters hold any double.
    const auto written = std::to_chars(text.data(), text.data() + text.size(), *value);
    // The view points into the caller's array and is valid while that array lives and is not
    // written again.
    return std::string_view(text.data(), static_cast<std::size_t>(written.ptr - text.data()));
}

// The columns export adds to a frame's row: all the archive keeps of it besides its lines.
class StoredColumns {
  public:
    // The texts the cells view are kept in the members, so the cells stay valid until the next
    // call; a null frame gives every cell empty, as the writer's finish needs.
    std::array<Cell, 6> Cells(const StoredFrame* stored) {
        std::optional<std::string_view> offset;
        std::optional<std::string_view> snr;
        std::optional<std::string_view> source;
        std::optional<std::string_view> copies;
        if (stored) {
            times_.SetStored(stored->receivedUtcMs, stored->beaconTimeUtcMs);
            // Offset and SNR are empty where the archive kept none for the frame.
            offset = stored->origin.offsetSeconds
                         ? std::optional(ExactNumber(stored->origin.offsetSeconds, offset_))
                         : std::nullopt;
            snr = stored->origin.snrDb ? std::optional(ExactNumber(stored->origin.snrDb, snr_))
                                       : std::nullopt;
            source = SourceKindName(stored->origin.kind);
            copiesText_ = std::to_string(stored->copies);
            copies = copiesText_;
        } else {
            times_ = FrameTimes();
        }
        return {{{"offset_s", CellType::Number, offset},
                 {"snr_db", CellType::Number, snr},
                 times_.received(),
                 times_.beacon(),
                 {"source", CellType::Text, source, true},
                 {"copies", CellType::Integer, copies}}};
    }

  private:
    FrameTimes times_;
    std::array<char, 32> offset_{};
    std::array<char, 32> snr_{};
    std::string copiesText_;
};

int RunExport(const std::vector<std::string>& args, Output& out) {
    const Options options = ParseOptions(args, Command::Export);
    if (!options.operands.empty()) {
        throw UsageError("export takes no operands");
    }
    const std::unique_ptr<RowWriter> writer = MakeRowWriter(options.format);
    ArchiveQuery query;
    if (options.from) {
        query.fromUtcMs = UtcMilliseconds("--from", *options.from);
    }
    if (options.to) {
        query.toUtcMs = UtcMilliseconds("--to", *options.to);
    }
    // A --from later than --to is refused; equal times are allowed.
    if (query.fromUtcMs && query.toUtcMs && *query.fromUtcMs > *query.toUtcMs) {
        throw UsageError("--from " + *options.from + " is after --to " + *options.to);
    }
    bool failed = false;
    const std::unique_ptr<FrameArchive> archive =
        OpenArchive(options.database, FrameArchive::Access::Read, failed);
    // An archive that could not be opened has already been said by OpenArchive.
    if (failed) {
        return kExitFailure;
    }
    FrameRowBuilder rows;
    StoredColumns columns;
    std::string error;
    // Without an archive there is nothing to read, which counts as read: only the finish is
    // written.
    const bool read =
        !archive || archive->ForEach(
                        query,
                        [&](const StoredFrame& stored) {
                            const auto extra = columns.Cells(&stored);
                            writer->Append(out.buffer(), rows.Build(stored.frame, {}, extra));
                            out.FlushIfLarge();
                        },
                        error);
    // The cells are reset before the writer finishes, so no stored time is left in them.
    const auto extra = columns.Cells(nullptr);
    writer->Finish(out.buffer(), rows.Build(BeaconFrame{}, {}, extra));
    // The writer is finished before the error is said, so the rows already written are closed off.
    if (!read) {
        PrintError("cannot read the archive " + archive->location().Describe() + ": " + error);
        return kExitFailure;
    }
    return kExitOk;
}

#ifdef QUORIX_HAS_AUDIO
int RunAudio(const std::vector<std::string>& args, Output& out) {
    const Options options = ParseOptions(args, Command::Audio);
    if (options.operands.empty()) {
        throw UsageError("audio takes one or more recordings");
    }
    const std::unique_ptr<RowWriter> writer = MakeRowWriter(options.format);
    // In the aggregate's order: tone, speed, text mode, then the start time, filled below when
    // --start is given.
    AudioOptions audio{options.toneHz, options.wpm, options.text, std::nullopt};
    if (options.start) {
        audio.startUtcMs = OptionTimeUtcMs("--start", *options.start);
    }
    const std::unique_ptr<LiveForwarding> forwarding = StartForwarding(options);
    bool archiveFailed = false;
    const std::unique_ptr<ArchiveWriter> archive = ArchiveWriterFor(options, archiveFailed);
    if (archiveFailed) {
        return kExitFailure;
    }
    bool allRead = true;
    for (const std::string& name : options.operands) {
        std::string error;
        RecordingSummary summary;
        bool read = false;
        // An exception while decoding one recording becomes that recording's error, so the others
        // are still read; running out of memory gets a message of its own.
        try {
            read = DecodeRecording(
                name, audio, *writer, out.buffer(), error, summary,
                [&](const BeaconFrame& frame, double offsetSeconds, double snrDb,
                    std::optional<std::int64_t> receivedUtcMs, std::int64_t heardUtcMs) {
                    FrameOrigin origin;
                    origin.kind = FrameSource::Audio;
                    origin.name = ShownName(name);
                    origin.offsetSeconds = offsetSeconds;
                    origin.snrDb = snrDb;
                    ArchiveEntry entry = ReceivedNow(frame, std::move(origin));
                    entry.receivedUtcMs = receivedUtcMs.value_or(entry.receivedUtcMs);
                    entry.heardUtcMs = heardUtcMs;
                    Keep(std::move(entry), archive.get(), forwarding.get());
                });
        } catch (const std::bad_alloc&) {
            error = "not enough memory to decode it";
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        // Each file's rows are out before the next file is read.
        out.Flush();
        if (!read) {
            PrintError("cannot read '" + name + "': " + error);
            allRead = false;
            continue;
        }
        // In text mode a recording with no words counts as empty; otherwise one with no frames. An
        // empty recording is always said, with or without --verbose.
        const bool nothing = options.text ? summary.words == 0 : summary.frames == 0;
        if (nothing) {
            PrintError(std::string(options.text ? "no words" : "no beacon frames") + " in " + name +
                       "; " + DescribeSignal(summary));
        } else if (options.verbose) {
            PrintError(name + ": " + std::to_string(summary.frames) + " frames; " +
                       DescribeSignal(summary));
        }
    }
    // Text mode prints words, not rows, so there is no writer to finish.
    if (!options.text) {
        FrameRowBuilder columns;
        const Cell extra[] = {{"offset_s", CellType::Number, std::nullopt},
                              {"snr_db", CellType::Number, std::nullopt},
                              FrameTimes::NoReceived(),
                              FrameTimes::NoBeacon()};
        writer->Finish(out.buffer(), columns.Build(BeaconFrame{}, {}, extra));
    }
    out.Flush();
    const bool archived = FinishArchive(archive.get());
    FinishForwarding(forwarding.get());
    return allRead && archived ? kExitOk : kExitFailure;
}
#endif

#ifdef QUORIX_HAS_AUDIO
int RunListen(const std::vector<std::string>& args, Output& out) {
    const Options options = ParseOptions(args, Command::Listen);
    // The only operand allowed is "-"; with no operand standard input is read too, unless --udp is
    // given.
    if (options.operands.size() > 1 ||
        (options.operands.size() == 1 && options.operands[0] != "-")) {
        throw UsageError("listen reads standard input (-) or, with --udp, a port");
    }
    if (options.udp && !options.operands.empty()) {
        throw UsageError("listen takes standard input or --udp, not both");
    }
    std::optional<UdpEndpoint> endpoint;
    if (options.udp) {
        std::string error;
        endpoint = ParseUdpEndpoint(*options.udp, error);
        if (!endpoint) {
            throw UsageError("--udp: " + error);
        }
    }
    const std::unique_ptr<RowWriter> writer = MakeRowWriter(options.format);
    const std::unique_ptr<LiveForwarding> forwarding = StartForwarding(options);
    bool archiveFailed = false;
    const std::unique_ptr<ArchiveWriter> archive = ArchiveWriterFor(options, archiveFailed);
    if (archiveFailed) {
        return kExitFailure;
    }
    ListenOptions listen;
    // The option parser's warnings are said before listening begins.
    for (const std::string& warning : options.warnings) {
        PrintError(warning);
    }
    listen.rate = options.rate.value_or(listen.rate);
    listen.channels = options.channels.value_or(listen.channels);
    // Any sample format but f32le is read as 16-bit samples.
    listen.floatSamples = options.sampleFormat == "f32le";
    listen.udp = endpoint;
    listen.text = options.text;
    listen.toneHz = options.toneHz;
    listen.wpm = options.wpm;
    // Listen appends to the output's buffer and calls the lambda to write it out each time a row
    // or word is decided.
    const int status = Listen(
        listen, *writer, out.buffer(), [&] { out.Flush(); }, archive.get(), forwarding.get());
    const bool archived = FinishArchive(archive.get());
    FinishForwarding(forwarding.get());
    // An archive failure turns a successful status into 1; a read failure or a stop status is kept
    // as it is.
    return status == kExitOk && !archived ? kExitFailure : status;
}
#endif

// The help a command's own --help or -h asks for, if it asks; "help" names the command.
std::optional<std::string> HelpAskedFor(const std::string& command,
                                        const std::vector<std::string>& rest) {
    const auto commandHelp = [](std::string_view name) -> std::string {
        for (const CommandHelp& help : kCommandHelp) {
            if (help.name == name) {
                return std::string(help.text);
            }
        }
        throw UsageError("no help on '" + std::string(name) + "': there is no such command");
    };
    // --help or -h in the place of the command gives the general help.
    if (command == "--help" || command == "-h") {
        return GeneralHelp();
    }
    if (command == "help") {
        // "help" with --help or -h anywhere after it gives help's own help.
        const bool ownHelp = std::any_of(rest.begin(), rest.end(), [](const std::string& arg) {
            return arg == "--help" || arg == "-h";
        });
        if (ownHelp) {
            return commandHelp("help");
        }
        if (rest.size() > 1) {
            throw UsageError("help takes one command at most");
        }
        // "help -x" is an unknown option, not a command name.
        if (!rest.empty() && rest[0].starts_with("-")) {
            throw UsageError("unknown option '" + rest[0] + "'");
        }
        return rest.empty() ? GeneralHelp() : commandHelp(rest[0]);
    }
    // Only arguments before "--" can ask for help; after it "--help" is an operand, such as a log
    // of that name.
    for (const std::string& arg : rest) {
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "-h") {
            return commandHelp(command);
        }
    }
    return std::nullopt;
}

int Run(const std::vector<std::string>& args) {
    Output out;
    int status = kExitOk;
    try {
        if (args.empty()) {
            throw UsageError(
                "a command is needed: frame, log, audio, listen, export, forward or settings");
        }
        const std::string& command = args[0];
        // rest holds the arguments after the command, which is what every command parses.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (const std::optional<std::string> help = HelpAskedFor(command, rest)) {
            out.buffer() += *help;
        } else if (command == "--version") {
            out.buffer() += "quorix " QUORIX_VERSION "\n";
        } else if (command == "frame") {
            status = RunFrame(rest, out);
        } else if (command == "log") {
            status = RunLog(rest, out);
        } else if (command == "export") {
            status = RunExport(rest, out);
        } else if (command == "forward") {
            // forward and settings parse their options here and write into the buffer directly.
            status = RunForward(ParseOptions(rest, Command::Forward), out.buffer());
        } else if (command == "settings") {
            status = RunSettings(ParseOptions(rest, Command::Settings), out.buffer());
#ifdef QUORIX_HAS_AUDIO
        } else if (command == "audio") {
            status = RunAudio(rest, out);
        } else if (command == "listen") {
            status = RunListen(rest, out);
#endif
        } else {
            throw UsageError("unknown command '" + command + "'");
        }
    } catch (const UsageError& error) {
        // The buffer is written before the usage message, so earlier output comes first.
        out.Flush();
        PrintError(error.message + "; see quorix --help");
        return kExitUsage;
    }
    // A failed final write sets exit status 1 whatever the command returned.
    if (!out.Flush()) {
        if (out.closed()) {
            EndForClosedOutput();  // with every frame read kept
        }
        PrintError(std::string("cannot write the output: ") + std::strerror(errno));
        return kExitFailure;
    }
    return status;
}

}  // namespace
}  // namespace quorix

int main(int argc, char* argv[]) {
    // Both are set up before any input is read or output written.
    quorix::ReportFileSizeLimitAsError();
    quorix::CatchClosedOutput();
#ifdef _WIN32
    // Binary mode keeps Windows from translating line ends: raw samples on standard input arrive
    // unaltered and rows end as written.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // The arguments are copied before HidePassword changes argv in place, so the copy keeps what
    // was given.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::for_each(argv + 1, argv + argc, quorix::HidePassword);  // read: out of `ps`'s sight
    return quorix::Run(args);
}
