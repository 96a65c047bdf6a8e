/*
 * Builds the report as a fixed list of 23 lines from a TelemetryView. kReportLayout gives each
 * line's kind and, for input and channel lines, the index into the view's text arrays; FormatLine
 * turns one entry into text. ReportLines formats the layout in order, and ReportText joins those
 * lines, ending each with the line end the caller chooses.
 */
#include "report_text.h"

#include <array>

namespace quorix {
namespace {

enum class LineKind { Rule, DateTime, Blank, Input, Channel, Rssi };

struct ReportLine {
    LineKind kind;
    // Used only by Input and Channel lines; the other kinds leave it at 0.
    std::size_t index = 0;
};

// The report, top to bottom.
constexpr std::array<ReportLine, 23> kReportLayout{{
    {LineKind::Rule},        {LineKind::DateTime},    {LineKind::Blank},
    {LineKind::Input, 0},    {LineKind::Input, 1},    {LineKind::Input, 2},
    {LineKind::Blank},       {LineKind::Channel, 0},  {LineKind::Channel, 1},
    {LineKind::Channel, 2},  {LineKind::Channel, 3},  {LineKind::Channel, 4},
    {LineKind::Channel, 5},  {LineKind::Channel, 6},  {LineKind::Channel, 7},
    {LineKind::Blank},       {LineKind::Channel, 8},  {LineKind::Channel, 9},
    {LineKind::Channel, 10}, {LineKind::Channel, 11}, {LineKind::Blank},
    {LineKind::Rssi},        {LineKind::Blank},
}};

constexpr std::string_view kValueSeparator = ":   ";
constexpr std::string_view kRssiCaption = "RSSI            ";

// Example of a channel line: label "A", value "12" and unit "V" give "A:   12 V"; the RSSI line
// uses the fixed caption the same way.
std::string FormatLine(const TelemetryView& view, const ReportLine& line) {
    switch (line.kind) {
        case LineKind::Rule:
            return std::string(80, '-');
        case LineKind::DateTime:
            return "Date: " + view.Text3[kDateText] + "  Time: " + view.Text3[kTimeText] + " JST";
        case LineKind::Blank:
            return {};
        case LineKind::Input:
            return std::string(kBeaconLines[line.index].label) + "  " + view.Text1[line.index];
        case LineKind::Channel:
            return view.Label2[line.index] + std::string(kValueSeparator) + view.Text2[line.index] +
                   " " + view.Label3[line.index];
        case LineKind::Rssi:
            return std::string(kRssiCaption) + std::string(kValueSeparator) +
                   view.Text3[kRssiText] + " " + view.Label3[kRssiUnitIndex];
    }
    // Reached only when line.kind holds a value outside the enum.
    return {};
}

}  // namespace

std::vector<std::string> ReportLines(const TelemetryView& view) {
    std::vector<std::string> lines;
    lines.reserve(kReportLayout.size());
    for (const ReportLine& line : kReportLayout) {
        lines.push_back(FormatLine(view, line));
    }
    return lines;
}

std::string ReportText(const TelemetryView& view, std::string_view lineEnd) {
    std::string text;
    for (const std::string& line : ReportLines(view)) {
        text += line;
        text += lineEnd;
    }
    return text;
}

}  // namespace quorix
