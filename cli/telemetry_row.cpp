/*
 * Turns one beacon frame into a row of named, typed cells, then writes rows either as CSV or as
 * one JSON object per line. FrameRow decodes the frame once. A cell's value stays absent where its
 * line was not received or not decoded, and each writer renders an absent value in its own way.
 * The CSV header comes from the first row only.
 */
#include "telemetry_row.h"

#include "characters.h"

namespace quorix {
namespace {

// Quotes only when the text holds a comma, double quote, CR or LF; inside quotes each double quote
// is doubled, so a"b becomes "a""b".
void AppendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const std::size_t length = CharacterLength(text);
        const std::string_view character = text.substr(0, length);
        text.remove_prefix(length);
        if (!CodePointOf(character)) {
            out += "\xEF\xBF\xBD";  // a byte that is not UTF-8 becomes U+FFFD
            continue;
        }
        // Only the lead byte is tested: a well-formed multi-byte character's lead is at least
        // 0xC2, so such characters are copied unchanged.
        const auto c = static_cast<unsigned char>(character[0]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += character;
        }
    }
    out += '"';
}

std::optional<std::string> IfPresent(bool present, const std::string& text) {
    return present ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

TelemetryRow FrameRow(const BeaconFrame& frame) {
    const TelemetryView view = DecodeFrame(frame);
    // A cell counts as decoded when the decoded view's text for its line is not empty.
    const auto decoded = [&](BeaconLine line) {
        return !view.Text1[static_cast<std::size_t>(line)].empty();
    };
    const auto received = [&](BeaconLine line) {
        return IfPresent(frame[line].present, frame[line].text);
    };
    // Date, time and both RSSI cells come from the QUO2 line, so this one test gates all four.
    const bool hasTimeStamp = decoded(BeaconLine::Quo2);

    TelemetryRow row;
    row.reserve(24);
    row.push_back({"file", CellType::Text, IfPresent(!frame.source.empty(), frame.source)});
    row.push_back({"line", CellType::Integer,
                   frame.line ? std::optional(std::to_string(*frame.line)) : std::nullopt});
    row.push_back({"quo2", CellType::Text, received(BeaconLine::Quo2)});
    row.push_back({"quo3", CellType::Text, received(BeaconLine::Quo3)});
    row.push_back({"quo4", CellType::Text, received(BeaconLine::Quo4)});
    row.push_back({"date", CellType::Text, IfPresent(hasTimeStamp, view.Text3[kDateText])});
    row.push_back({"time", CellType::Text, IfPresent(hasTimeStamp, view.Text3[kTimeText])});
    row.push_back({"rssi_v", CellType::Number, IfPresent(hasTimeStamp, view.Text3[kRssiText])});
    // The decoder colours the RSSI light green only when the shown reading is at or below the
    // threshold, so only that case gives "1".
    row.push_back({"rssi_ok", CellType::Flag,
                   IfPresent(hasTimeStamp, view.RssiColour == kLightGreen ? "1" : "0")});
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        row.push_back({kChannels[i].key, CellType::Number,
                       IfPresent(decoded(kChannels[i].line), view.Text2[i])});
    }
    row.push_back({"problems", CellType::Text, FrameProblems(frame)});
    return row;
}

void CsvRowWriter::Append(std::string& out, const TelemetryRow& row) {
    if (!headerWritten_) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += i == 0 ? "" : ",";
            out += row[i].column;
        }
        out += "\r\n";
        headerWritten_ = true;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        // An absent value and an empty text both leave nothing between the commas, so the two read
        // back alike.
        if (row[i].value) {
            AppendCsvField(out, *row[i].value);
        }
    }
    out += "\r\n";
}

void JsonRowWriter::Append(std::string& out, const TelemetryRow& row) {
    out += '{';
    for (std::size_t i = 0; i < row.size(); ++i) {
        const Cell& cell = row[i];
        out += i == 0 ? "\"" : ",\"";
        out += cell.column;
        out += "\":";
        if (!cell.value) {
            out += "null";
        } else if (cell.type == CellType::Text) {
            AppendJsonString(out, *cell.value);
        } else if (cell.type == CellType::Flag) {
            // Only "1" is true; any other text is false.
            out += *cell.value == "1" ? "true" : "false";
        } else {
            // Integer and Number values go out bare, so they must already be valid JSON numbers.
            out += *cell.value;
        }
    }
    out += "}\n";
}

}  // namespace quorix
