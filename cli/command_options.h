#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix {

enum class Command { Frame, Log, Audio, Export, Listen, Forward, Settings };

// A command line that breaks a rule of the options; the message says which.
class UsageError {
  public:
    explicit UsageError(std::string message) : message(std::move(message)) {}
    std::string message;
};

// What a command's options and operands ask for.
struct Options {
    std::string format;  // rows or report; empty for the command's default
    bool save = false;
    std::optional<std::string> directory;
    std::vector<std::string> operands;
    std::optional<double> toneHz;
    std::optional<double> wpm;
    bool text = false;
    bool verbose = false;
    std::optional<std::string> database;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> received;  // log: when the lines without a time stamp came
    std::optional<std::string> start;     // audio: when the recordings began
    std::optional<std::string> sampleFormat;
    std::optional<int> rate;
    std::optional<int> channels;
    std::optional<std::string> udp;
    std::vector<std::string> warnings;  // said on standard error, the command still runs
    // Forwarding, and the station settings given on the command line.
    bool forward = false;
    bool dryRun = false;
    bool withProblems = false;
    std::vector<std::string> servers;
    std::optional<long> norad;
    std::optional<std::string> callsign;
    std::optional<std::string> locator;
    std::optional<std::string> position;
};

// The raw samples that listen reads: --rate and --channels, and a WAV stream's header, keep
// within these.
constexpr int kLowestSampleRate = 8000;
constexpr int kHighestSampleRate = 192000;
constexpr int kMostChannels = 16;
constexpr long kHighestNoradNumber = 999999999;

// Reads a command's arguments, those after its name, by the rules all commands share: an
// option the command does not have is refused, whether long or short; a value follows its
// option or an "="; the last of a repeated option counts; numbers and formats are checked
// against what the option takes; "-" is an operand, and so is everything after "--".
// Throws UsageError.
Options ParseOptions(const std::vector<std::string>& args, Command command);

}  // namespace quorix
