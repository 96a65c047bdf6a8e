/*
 * Writes the report file. ReportFileName takes the first seven characters of the view's QUO2 line.
 * RefusedNameReason rejects names with path or Windows-forbidden characters, control characters or
 * device names. WriteReport converts the report text to the single-byte code page with CR LF ends
 * and hands it to ReplaceFileContents. When the code page cannot hold the screen's separators,
 * ForTheFile rewrites the numbers first. The outcome, saved or not and why, is put into the view's
 * Label9.
 */
#include "report_writer.h"

#include <algorithm>
#include <array>

#include "characters.h"
#include "code_page.h"
#include "report_text.h"
#include "safe_file.h"

namespace quorix {
namespace {

constexpr std::size_t kNameCharacters = 7;
constexpr std::string_view kReportExtension = ".txt";
constexpr std::string_view kForbiddenCharacters = "/\\:*?\"<>|";

// Compared after upper-casing ASCII letters only, so "con" and "Com1" are caught.
constexpr std::array<std::string_view, 22> kDeviceNames{
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// Windows also takes a superscript digit one to three after COM and LPT as a device.
constexpr std::array<std::string_view, 6> kSuperscriptDeviceNames{"COM¹", "COM²", "COM³",
                                                                  "LPT¹", "LPT²", "LPT³"};

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
}

bool IsDeviceName(std::string_view name) {
    // The base is the text before the first dot with trailing blanks cut: "nul .txt" gives "NUL"
    // and is refused, as is "com¹.txt".
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    const std::string upper = UpperAscii(base);
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), upper) != kDeviceNames.end() ||
           std::find(kSuperscriptDeviceNames.begin(), kSuperscriptDeviceNames.end(), upper) !=
               kSuperscriptDeviceNames.end();
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The name for the status text, joined with the directory when one is given, and built through
// UTF-8 so that non-ASCII names survive.
std::string ShownName(const std::filesystem::path& directory, const std::string& name) {
    if (directory.empty()) {
        return name;
    }
    const std::u8string joined = (directory / PathFromUtf8(name)).u8string();
    return std::string(reinterpret_cast<const char*>(joined.data()), joined.size());
}

// Whether the file's code page holds every character of the text.
bool FitsCodePage(std::string_view text) {
    const std::string bytes = ToAnsiCodePage(text);
    // A character the code page lacks becomes "?", so more "?" after conversion than before means
    // one was lost; a "?" already in the text is counted on both sides.
    return std::count(bytes.begin(), bytes.end(), '?') == std::count(text.begin(), text.end(), '?');
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return;
    }
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The view as the file shows it: when the code page cannot hold a separator of the screen's
// numbers, the file's numbers use a point and no grouping, so they stay readable.
TelemetryView ForTheFile(const TelemetryView& view, const NumberSeparators& shown) {
    TelemetryView file = view;
    // Example: a group separator that is a narrow no-break space, which Windows-1252 lacks, turns
    // "1 234,5" into "1234.5".
    if (FitsCodePage(shown.decimal) && FitsCodePage(shown.group)) {
        return file;
    }
    const auto plain = [&](std::string& number) {
        // The group separator goes first: with group "." and decimal ",", "1.234,5" becomes
        // "1234,5" and then "1234.5", whereas the other order would also remove the new point.
        ReplaceAll(number, shown.group, "");
        ReplaceAll(number, shown.decimal, ".");
    };
    for (std::string& reading : file.Text2) {
        plain(reading);
    }
    // Only the channel readings and the RSSI value are rewritten; input lines, date and time stay
    // as shown.
    plain(file.Text3[kRssiText]);
    return file;
}

}  // namespace

std::string ReportFileName(const TelemetryView& view) {
    return std::string(CharacterSlice(view.Text1[static_cast<std::size_t>(BeaconLine::Quo2)], 0,
                                      kNameCharacters)) +
           std::string(kReportExtension);
}

std::optional<std::string> RefusedNameReason(std::string_view name) {
    for (const char c : name) {
        if (kForbiddenCharacters.find(c) != std::string_view::npos) {
            return std::string("a file name cannot contain ") + c;
        }
        // Bytes below 0x20 and DEL are refused; the bytes of multi-byte UTF-8 characters are at or
        // above 0x80 and pass.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "a file name cannot contain control characters";
        }
    }
    if (IsDeviceName(name)) {
        // The message shows the name up to its first dot, as typed.
        return std::string(name.substr(0, name.find('.'))) + " is a reserved device name";
    }
    return std::nullopt;
}

bool WriteReport(TelemetryView& view, const std::filesystem::path& directory,
                 const NumberSeparators& separators) {
    const std::string name = ReportFileName(view);
    const std::string shown = ShownName(directory, name);
    std::optional<std::string> problem = RefusedNameReason(name);
    if (!problem) {
        // An exception from forming the path or replacing the file becomes a reason instead of
        // escaping the call.
        try {
            problem = ReplaceFileContents(
                directory / PathFromUtf8(name),
                ToAnsiCodePage(ReportText(ForTheFile(view, separators), "\r\n")));
        } catch (const std::exception&) {
            problem = "the name cannot be used on this system";
        }
    }
    // Label9 is set on both outcomes, so the status always tells of the latest attempt.
    view.Label9 =
        problem ? "File not saved: " + shown + " (" + *problem + ")" : "File saved to: " + shown;
    return !problem;
}

}  // namespace quorix
