#include "telemetry_row.h"

#include <algorithm>
#include <array>

#include "characters.h"

namespace quorix {
namespace {

// A text cell that a spreadsheet would take for a formula is led by an apostrophe, as OWASP
// recommends: log text and beacon text come from outside, and Morse has =, +, - and @. A lone
// sign is no formula ("-" names standard input).
bool LooksLikeAFormula(std::string_view text) {
    return text.size() > 1 && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
}

// The bytes that make a CSV field need quotes, as a table: fields are many and short.
struct CsvQuotedBytes {
    std::array<bool, 256> quoted{};
    constexpr CsvQuotedBytes() {
        for (const char c : std::string_view("\",\r\n")) {
            quoted[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr CsvQuotedBytes kCsvQuoted;

// The most bytes a text field can take: every byte a doubled quote, then the quotes and an
// apostrophe.
constexpr std::size_t MostCsvBytes(std::size_t textBytes) {
    return 2 * textBytes + 3;
}

// Writes a text field, in quotes with its quotes doubled when it holds a comma, a quote or a
// line end. Most fields need no quotes: each is copied while it is checked, and written again
// in quotes only when it needs them.
char* WriteCsvTextField(char* out, std::string_view text) {
    const bool defused = LooksLikeAFormula(text);
    char* const start = out;
    if (defused) {
        *out++ = '\'';
    }
    bool needsQuotes = false;
    for (const char c : text) {
        needsQuotes |= kCsvQuoted.quoted[static_cast<unsigned char>(c)];
        *out++ = c;
    }
    if (!needsQuotes) {
        return out;
    }
    out = start;
    *out++ = '"';
    if (defused) {
        *out++ = '\'';
    }
    for (const char c : text) {
        if (c == '"') {
            *out++ = '"';
        }
        *out++ = c;
    }
    *out++ = '"';
    return out;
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

std::optional<std::string_view> IfPresent(bool present, std::string_view text) {
    return present ? std::optional<std::string_view>(text) : std::nullopt;
}

}  // namespace

const TelemetryRow& FrameRowBuilder::Build(const BeaconFrame& frame, std::string_view moreProblems,
                                           std::span<const Cell> extra) {
    DecodeFrame(frame, texts_);
    const auto decoded = [&](BeaconLine line) {
        return texts_.decoded[static_cast<std::size_t>(line)];
    };
    const auto received = [&](BeaconLine line) {
        return IfPresent(frame[line].present, frame[line].text);
    };
    const bool hasTimeStamp = decoded(BeaconLine::Quo2);
    line_ = frame.line ? std::to_string(*frame.line) : std::string();
    problems_.clear();
    AppendFrameProblems(problems_, frame);
    AppendProblem(problems_, moreProblems);

    row_.clear();
    row_.push_back({"file", CellType::Text, IfPresent(!frame.source.empty(), frame.source)});
    row_.push_back({"line", CellType::Integer, IfPresent(frame.line.has_value(), line_)});
    row_.push_back({"quo2", CellType::Text, received(BeaconLine::Quo2)});
    row_.push_back({"quo3", CellType::Text, received(BeaconLine::Quo3)});
    row_.push_back({"quo4", CellType::Text, received(BeaconLine::Quo4)});
    row_.push_back({"date", CellType::Text, IfPresent(hasTimeStamp, texts_.date)});
    row_.push_back({"time", CellType::Text, IfPresent(hasTimeStamp, texts_.time)});
    row_.push_back({"rssi_v", CellType::Number, IfPresent(hasTimeStamp, texts_.rssi)});
    row_.push_back({"rssi_ok", CellType::Flag,
                    IfPresent(hasTimeStamp, texts_.rssiColour == kLightGreen ? "1" : "0")});
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        row_.push_back({kChannels[i].key, CellType::Number,
                        IfPresent(decoded(kChannels[i].line), texts_.channels[i])});
    }
    row_.push_back({"problems", CellType::Text, problems_});
    row_.insert(row_.end(), extra.begin(), extra.end());
    return row_;
}

// Writes the record in place into room for its longest form: rows are many, and appending
// field by field costs more than the fields themselves.
void CsvRowWriter::Append(std::string& out, const TelemetryRow& row) {
    Finish(out, row);
    std::size_t most = row.size() + 1;  // the commas and CR LF
    for (const Cell& cell : row) {
        if (cell.value) {
            most +=
                cell.type == CellType::Text ? MostCsvBytes(cell.value->size()) : cell.value->size();
        }
    }
    const std::size_t start = out.size();
    out.resize(start + most);
    char* at = out.data() + start;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) {
            *at++ = ',';
        }
        if (const std::optional<std::string_view>& value = row[i].value) {
            at = row[i].type == CellType::Text ? WriteCsvTextField(at, *value)
                                               : std::copy(value->begin(), value->end(), at);
        }
    }
    *at++ = '\r';
    *at++ = '\n';
    out.resize(static_cast<std::size_t>(at - out.data()));
}

// Writes the header once, before the first row or at the end when there was none.
void CsvRowWriter::Finish(std::string& out, const TelemetryRow& columns) {
    if (!headerWritten_) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            out += i == 0 ? "" : ",";
            out += columns[i].column;
        }
        out += "\r\n";
        headerWritten_ = true;
    }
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
            out += *cell.value == "1" ? "true" : "false";
        } else {
            out += *cell.value;
        }
    }
    out += "}\n";
}

}  // namespace quorix
