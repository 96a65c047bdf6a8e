/*
 * Builds one CLI11 parser per command, holding only the options that command takes, each with a
 * check that answers in the program's own words. ParseOptions registers the options, parses, turns
 * CLI11's parse errors into UsageError and refuses anything left over. Listen's --format values
 * are gathered apart and sorted only after parsing, because they may name either the rows or the
 * samples. The lambdas write straight into the Options being built, so they must not outlive
 * ParseOptions.
 */
#include "command_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quorix {
namespace {

// Both the old spelling (listen's --format) and --sample-format accept these, so the two stay in
// step.
constexpr const char* kSampleFormats[] = {"s16le", "f32le"};

bool IsSampleFormat(const std::string& format) {
    return std::find(std::begin(kSampleFormats), std::end(kSampleFormats), format) !=
           std::end(kSampleFormats);
}

std::string Shown(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

// Needs the whole text to be digits: "12" reads, but "12.5" stops at the dot and "+12" stops at
// once. A value past long long fails with result_out_of_range. On failure `number` holds 0, which
// the caller ignores because it checks the result first.
bool ReadsWhole(const std::string& value, double& number) {
    long long whole = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, whole);
    number = static_cast<double>(whole);
    return error == std::errc() && stop == end;
}

// Accepts forms such as "1e3", but not a leading "+" or spaces. A "nan" reads, yet fails both
// range comparisons in NumberFrom, so it is refused.
bool ReadsNumber(const std::string& value, double& number) {
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, number);
    return error == std::errc() && stop == end;
}

// A number from `lowest` to `highest`; a whole one where `whole`.
CLI::Validator NumberFrom(double lowest, double highest, bool whole) {
    // An empty string accepts the value and any other string is the message. For example,
    // NumberFrom(5, 60, false) on "70" gives "'70' is not a number from 5 to 60".
    return CLI::Validator(
        [=](std::string& value) -> std::string {
            double number = 0;
            const bool read = whole ? ReadsWhole(value, number) : ReadsNumber(value, number);
            if (read && number >= lowest && number <= highest) {
                return {};
            }
            return "'" + value + "' is not a " + (whole ? "whole " : "") + "number from " +
                   Shown(lowest) + " to " + Shown(highest);
        },
        "");
}

// One of `choices`, named as "csv or json".
CLI::Validator OneOf(std::vector<std::string> choices) {
    // The list is joined with commas and a final "or": {"text", "csv", "json"} gives "text, csv or
    // json", and a single choice is named alone.
    return CLI::Validator(
        [choices](std::string& value) -> std::string {
            if (std::find(choices.begin(), choices.end(), value) != choices.end()) {
                return {};
            }
            std::string named;
            for (std::size_t i = 0; i < choices.size(); ++i) {
                named += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
            }
            return "'" + value + "' is not " + named;
        },
        "");
}

// The callback runs only when the option is given, so an absent option leaves `into` as nullopt
// rather than a default.
template <typename T>
CLI::Option* AddValue(CLI::App& app, const std::string& name, std::optional<T>& into) {
    return app.add_option_function<T>(name, [&into](const T& value) { into = value; });
}

// Listen collects every --format (TakeAll overrides the TakeLast default) so that
// SortListenFormats can tell row formats from sample formats. Only frame also offers "text".
void AddFormat(CLI::App& app, Command command, Options& options,
               std::vector<std::string>& listenFormats) {
    if (command == Command::Listen) {
        // --format s16le|f32le from before --sample-format was its own option.
        app.add_option("--format", listenFormats)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->check(OneOf({"csv", "json", kSampleFormats[0], kSampleFormats[1]}));
        AddValue(app, "--sample-format", options.sampleFormat)
            ->check(OneOf({kSampleFormats[0], kSampleFormats[1]}));
        return;
    }
    app.add_option("--format", options.format)
        ->check(command == Command::Frame ? OneOf({"text", "csv", "json"})
                                          : OneOf({"csv", "json"}));
}

// The station settings that override the saved ones, and forwarding itself.
void AddStationOptions(CLI::App& app, Command command, Options& options) {
    // Settings stores station values and does not forward, so only the other commands offer
    // --forward.
    if (command != Command::Settings) {
        app.add_flag("--forward", options.forward);
    }
    app.add_option("--server", options.servers)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    AddValue(app, "--norad", options.norad)->check(NumberFrom(1, kHighestNoradNumber, true));
    AddValue(app, "--callsign", options.callsign);
    AddValue(app, "--locator", options.locator);
    AddValue(app, "--position", options.position);
    app.add_flag("--with-problems", options.withProblems);
}

// Forward and settings return early and get none of the shared options below. Frame also returns
// early, before --db.
void AddCommandOptions(CLI::App& app, Command command, Options& options) {
    if (command == Command::Forward) {
        AddValue(app, "--db", options.database);
        app.add_flag("--dry-run", options.dryRun);
        return;
    }
    if (command == Command::Settings) {
        AddStationOptions(app, command, options);
        app.add_flag("--save", options.save);
        return;
    }
    if (command == Command::Audio || command == Command::Listen || command == Command::Log) {
        AddStationOptions(app, command, options);
    }
    if (command == Command::Frame) {
        app.add_flag("--save", options.save);
        AddValue(app, "--dir", options.directory);
        return;
    }
    AddValue(app, "--db", options.database);
    if (command == Command::Audio || command == Command::Listen) {
        app.add_flag("--text", options.text);
    }
    if (command == Command::Log) {
        AddValue(app, "--received", options.received);
    }
    if (command == Command::Audio) {
        AddValue(app, "--start", options.start);
    }
    if (command == Command::Audio || command == Command::Listen) {
        AddValue(app, "--tone", options.toneHz)->check(NumberFrom(200, 3000, false));
        AddValue(app, "--wpm", options.wpm)->check(NumberFrom(5, 60, false));
    }
    if (command == Command::Audio) {
        app.add_flag("--verbose", options.verbose);
    }
    if (command == Command::Listen) {
        AddValue(app, "--rate", options.rate)
            ->check(NumberFrom(kLowestSampleRate, kHighestSampleRate, true));
        AddValue(app, "--channels", options.channels)->check(NumberFrom(1, kMostChannels, true));
        AddValue(app, "--udp", options.udp);
    }
    if (command == Command::Export) {
        AddValue(app, "--from", options.from);
        AddValue(app, "--to", options.to);
    }
}

// Listen's --format names the rows, or (as it did before --sample-format) the samples.
void SortListenFormats(const std::vector<std::string>& formats, Options& options) {
    // The loop overwrites as it goes, so the last value of each kind counts. "--format f32le
    // --format csv" gives sample format f32le, row format csv and one warning. An explicit
    // --sample-format still wins over the old spelling, though the warning is kept.
    const std::optional<std::string> asked = options.sampleFormat;
    for (const std::string& format : formats) {
        if (IsSampleFormat(format)) {
            options.sampleFormat = format;
            options.warnings.push_back("--format " + format + " is now --sample-format " + format);
        } else {
            options.format = format;
        }
    }
    if (asked) {
        options.sampleFormat = asked;
    }
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args, Command command) {
    Options options;
    std::vector<std::string> listenFormats;
    CLI::App app;
    app.set_help_flag();  // each command's help is its own text, asked for before this
    app.allow_extras();   // said below, in the program's own words
    // Set before any option is added, because option_defaults only reaches options created after
    // it.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (command != Command::Forward && command != Command::Settings) {
        AddFormat(app, command, options, listenFormats);
    }
    AddCommandOptions(app, command, options);
    app.add_option("operands", options.operands)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // Callers then have to catch only UsageError.
        throw UsageError(error.what());
    }
    // allow_extras keeps unknown options here instead of throwing, so that the first one can be
    // named in the program's own wording.
    for (const std::string& unknown : app.remaining()) {
        if (unknown != "--") {  // CLI11 leaves the mark among what it did not take
            throw UsageError("unknown option '" + unknown + "'");
        }
    }
    SortListenFormats(listenFormats, options);
    return options;
}

}  // namespace quorix
