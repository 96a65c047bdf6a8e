/*
 * Lays the command line's station options over the saved station settings, starts and ends the
 * forwarding of frames for the decoding commands, and runs the forward and settings commands.
 * StationFromOptions checks each given option, throwing UsageError for the first unsound one, and
 * both StartForwarding and RunSettings build on its result. StartForwarding resolves the archive
 * and makes the Qt application object before LiveForwarding::Start, since the network code needs
 * one. FinishForwarding gives what still waits one last try, shorter after a stop request.
 * RunForward either lists what is due (--dry-run) or sends rounds through an OutboxSender until a
 * round gets no more frames accepted.
 */
#include "forward_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>

#include <clocale>
#include <cstdio>

#include "archive_location.h"
#include "frame_archive.h"
#include "outbox.h"
#include "outbox_sender.h"
#include "sids_form.h"
#include "stop_request.h"

namespace quorix {
namespace {

// At the end of a command that forwarded, what waits is tried once more for this long.
constexpr std::chrono::seconds kFinishGrace{10};
// After a stop request the last try gets 2 seconds instead of 10, so Ctrl-C does not keep the
// command waiting on the servers.
constexpr std::chrono::seconds kFinishGraceAfterStop{2};

// Messages go to standard error with the program's prefix, so standard output carries rows and
// reports alone.
void Say(const std::string& message) {
    std::fprintf(stderr, "quorix: %s\n", message.c_str());
}

// Qt Network needs an application object; made once, the C library's locale kept as it was,
// since the rows are written in it.
void EnsureQtApplication() {
    // A second call, or a process that already has an application object, changes nothing.
    if (QCoreApplication::instance()) {
        return;
    }
    // setlocale with a null locale only reads the current one; the text is copied because the
    // pointer it returns may be overwritten by the next setlocale call.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // Qt needs argc and argv to stay valid for as long as the application object lives, so they
    // are static like the object, which lasts until the process exits.
    static int argc = 1;
    static char name[] = "quorix";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Constructing the application object can change the C library's locale; it is set back here
    // so the rows keep the separators they had before.
    std::setlocale(LC_ALL, locale.c_str());
}

// An empty problem text means the value is sound; otherwise the option is named before the
// problem, as in "--callsign: ...".
void Check(const std::string& option, const std::string& problem) {
    if (!problem.empty()) {
        throw UsageError(option + ": " + problem);
    }
}

// Without --db an empty text goes to ArchiveLocationOf, which names the user's own archive; a
// location that cannot be made is a usage error, not a failure to read.
ArchiveLocation OutboxLocation(const Options& options) {
    std::string error;
    const std::optional<ArchiveLocation> location =
        ArchiveLocationOf(options.database.value_or(""), error);
    if (!location) {
        throw UsageError("--db: " + error);
    }
    return *location;
}

// Worked example: waiting 3, refused 1 and last answer "HTTP 500" give "3 frames wait, 1 were
// refused; last answer: HTTP 500"; with none refused and no answer it is just "3 frames wait".
std::string Waiting(const OutboxStatus& status) {
    std::string text = std::to_string(status.waiting) + " frames wait";
    if (status.refused > 0) {
        text += ", " + std::to_string(status.refused) + " were refused";
    }
    if (!status.lastAnswer.empty()) {
        text += "; last answer: " + status.lastAnswer;
    }
    return text;
}

// The stored text comes first, then its parsed degrees to three decimals, or the parse error where
// it does not parse; "59.34,-6.12" shows as "59.34,-6.12 (latitude, longitude 59.340, -6.120)".
std::string ShownPosition(const std::string& position) {
    std::string error;
    const std::optional<GeoPosition> at = ParsePosition(position, error);
    if (!at) {
        return position + " (" + error + ")";
    }
    char degrees[64];
    std::snprintf(degrees, sizeof degrees, "%.3f, %.3f", at->latitude, at->longitude);
    return position + " (latitude, longitude " + degrees + ")";
}

}  // namespace

// The saved settings are loaded first, and each option given replaces its one setting; options not
// given leave the saved values as they are.
StationSettings StationFromOptions(const Options& options) {
    StationSettings station = LoadStationSettings();
    if (options.callsign) {
        Check("--callsign", CallsignProblem(*options.callsign));
        station.callsign = *options.callsign;
    }
    // Giving both is refused before either is checked, since both would set station.position.
    if (options.locator && options.position) {
        throw UsageError("--locator and --position name the same thing: give one");
    }
    std::string error;
    if (options.locator) {
        // The locator is only checked by converting it; what is kept is the locator text as given,
        // not the degrees.
        if (!PositionOfLocator(*options.locator, error)) {
            throw UsageError("--locator: " + error);
        }
        station.position = *options.locator;
    }
    if (options.position) {
        // A text without a comma is refused before it is parsed; error then stays empty, so the
        // message falls back to the LAT,LON example instead of a parser's reason.
        if (options.position->find(',') == std::string::npos ||
            !ParsePosition(*options.position, error)) {
            throw UsageError("--position: " + (error.empty()
                                                   ? "'" + *options.position +
                                                         "' is not LAT,LON in degrees (59.34,-6.12)"
                                                   : error));
        }
        station.position = *options.position;
    }
    if (options.norad) {
        station.noradId = *options.norad;
    }
    // Every server is checked before any is used, and the servers given replace the saved list as
    // a whole rather than adding to it.
    for (const std::string& server : options.servers) {
        Check("--server", ServerProblem(server));
    }
    if (!options.servers.empty()) {
        station.servers = options.servers;
    }
    // The option can only turn this on for the run; a saved true stays true whatever is given.
    station.withProblems = station.withProblems || options.withProblems;
    return station;
}

// The settings are checked even without --forward, so an unsound --callsign or --server is refused
// by every command that takes it.
std::unique_ptr<LiveForwarding> StartForwarding(const Options& options) {
    const StationSettings station = StationFromOptions(options);
    if (!options.forward) {
        return nullptr;
    }
    const std::string off = ForwardingOffReason(station);
    if (!off.empty()) {
        throw UsageError("cannot forward: " + off +
                         " (see quorix settings; --server, --norad and --callsign set them)");
    }
    // The location is resolved and the application object made before Start, because the
    // forwarding's network objects need that object to exist.
    const ArchiveLocation location = OutboxLocation(options);
    EnsureQtApplication();
    std::string error;
    std::unique_ptr<LiveForwarding> forwarding =
        LiveForwarding::Start(location, station, ForwardTiming{}, error);
    if (!forwarding) {
        throw UsageError("cannot keep frames to forward in " + location.Describe() + ": " + error);
    }
    // DirectConnection runs the lambda in the emitting thread at once, so a problem is printed
    // without an event loop to deliver it; the context object is the forwarding itself, so the
    // connection ends with it.
    QObject::connect(
        forwarding.get(), &LiveForwarding::problem, forwarding.get(),
        [](const QString& message) { Say("forwarding: " + message.toStdString()); },
        Qt::DirectConnection);
    return forwarding;
}

// Without forwarding there is nothing to wait for, which counts as nothing left.
bool FinishForwarding(LiveForwarding* forwarding) {
    if (!forwarding) {
        return true;
    }
    // Finish tries what waits once more within the grace and reports what is still left
    // afterwards.
    const OutboxStatus status =
        forwarding->Finish(StopRequested() ? kFinishGraceAfterStop : kFinishGrace);
    if (status.waiting == 0) {
        return true;
    }
    Say("forwarding: " + Waiting(status) + "; quorix forward sends them");
    return false;
}

// Sends the outbox of the archive --db names, or of the user's own, and reports what was accepted
// and what still waits.
int RunForward(const Options& options, std::string& out) {
    if (!options.operands.empty()) {
        throw UsageError("forward takes no operands");
    }
    const ArchiveLocation location = OutboxLocation(options);
    // Only when no --db is given and the user's own SQLite archive does not exist yet is the run
    // ended here, with exit 0 and no archive created; an archive named by --db that cannot be
    // opened is reported below instead.
    if (!options.database && location.kind == ArchiveLocation::Kind::SQLite &&
        !QFileInfo::exists(QString::fromStdString(location.path))) {
        out += "nothing waits: there is no archive yet\n";
        return 0;
    }
    EnsureQtApplication();
    std::string error;
    const std::unique_ptr<FrameArchive> archive = FrameArchive::Open(location, error);
    if (!archive) {
        Say("cannot open the archive " + location.Describe() + ": " + error);
        return 1;
    }
    Outbox outbox(*archive);
    // The dry run lists what is due now and touches no network: each post prints its server as
    // ShownServer gives it, then each field of its body on its own line.
    if (options.dryRun) {
        std::vector<OutboxItem> items;
        if (!outbox.Due(QDateTime::currentMSecsSinceEpoch(), true, SIZE_MAX, items, error)) {
            Say(error);
            return 1;
        }
        for (const OutboxItem& item : items) {
            out += "POST " + ShownServer(item.letter.server) + "\n";
            for (const auto& [name, value] : FieldsOfBody(item.letter.body)) {
                out += "  " + name + "=" + value + "\n";
            }
        }
        // The count is of the items listed, so it matches the posts printed above.
        out += std::to_string(items.size()) + " frames wait; none sent (--dry-run)\n";
        return 0;
    }
    // The sender takes the CA file and the servers' passwords from the saved settings alone; this
    // command does not pass through StationFromOptions.
    const StationSettings station = LoadStationSettings();
    OutboxSender sender(*archive, ForwardTiming{}, station.caFile);
    sender.UsePasswordsOf(station.servers);
    QObject::connect(&sender, &OutboxSender::problem,
                     [](const QString& message) { Say(message.toStdString()); });
    // The loop starts with SIZE_MAX so that at least one round runs, and stops once a round adds
    // no accepted frame; with rounds accepting 5 and then 0, accepted goes SIZE_MAX, 0, 5 and the
    // loop ends after the second round.
    for (std::size_t accepted = SIZE_MAX; accepted != sender.accepted();) {
        accepted = sender.accepted();
        // A new event loop for each round; its connection to roundDone goes away with it. exec is
        // entered only while the sender reports busy, so a round finished inside SendRound leaves
        // nothing to wait for.
        QEventLoop loop;
        QObject::connect(&sender, &OutboxSender::roundDone, &loop, &QEventLoop::quit);
        sender.SendRound(true);
        if (sender.busy()) {
            loop.exec();
        }
    }
    // The status is read after all rounds, so it counts what a later round still left.
    OutboxStatus status;
    if (!outbox.Status(status, error)) {
        Say(error);
        return 1;
    }
    out += std::to_string(sender.accepted()) + " sent; " + Waiting(status) + "\n";
    // Exit status 1 while any frame still waits, as the command's help says.
    return status.waiting == 0 ? 0 : 1;
}

// Prints the settings in force, one "name: value" line each; with --save they are first stored.
int RunSettings(const Options& options, std::string& out) {
    if (!options.operands.empty()) {
        throw UsageError("settings takes no operands");
    }
    const StationSettings station = StationFromOptions(options);
    // Saving comes after StationFromOptions has checked every option given, so a refused option
    // saves nothing.
    if (options.save) {
        SaveStationSettings(station);
    }
    const auto line = [&out](const std::string& name, const std::string& value) {
        out += name + ": " + value + "\n";
    };
    line("call sign", station.callsign.empty() ? "(none)" : station.callsign);
    line("position", station.position.empty() ? "(none)" : ShownPosition(station.position));
    line("NORAD number", station.noradId ? std::to_string(*station.noradId) : "(none)");
    // An empty server list still prints one "server" line, so the line is always there.
    if (station.servers.empty()) {
        line("server", "(none)");
    }
    for (const std::string& server : station.servers) {
        line("server", ShownServer(server));
    }
    line("frames with problems", station.withProblems ? "forwarded too" : "not forwarded");
    if (!station.caFile.empty()) {
        line("certificates trusted besides the system's", station.caFile);
    }
    // The saved enabled flag is shown apart from ForwardingOffReason, which tells whether the
    // settings allow forwarding at all.
    line("the window forwards", station.enabled ? "yes" : "no");
    const std::string off = ForwardingOffReason(station);
    line("forwarding", off.empty() ? "ready" : "off: " + off);
    // The last line names the settings file, said as "saved in" only when --save wrote it.
    line(options.save ? "saved in" : "kept in", StationSettingsFile());
    return 0;
}

}  // namespace quorix
