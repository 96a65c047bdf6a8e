#include "telemetry_row.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "characters.h"
#include "received_values.h"
#include "short_copy.h"

namespace quorix {
namespace {

// The bytes that make a CSV field need quotes, and those that make a spreadsheet take a text
// for a formula when it begins with one, as tables: fields are many and short.
struct CsvBytes {
    std::array<bool, 256> quoted{};
    std::array<bool, 256> formulaStart{};
    constexpr CsvBytes() {
        for (const char c : std::string_view("\",\r\n")) {
            quoted[static_cast<unsigned char>(c)] = true;
        }
        for (const char c : std::string_view("=+-@\t\r")) {
            formulaStart[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr CsvBytes kCsvBytes;

// A text cell that a spreadsheet would take for a formula is led by an apostrophe, as OWASP
// recommends: log text and beacon text come from outside, and Morse has =, +, - and @. A lone
// sign is no formula ("-" names standard input).
bool LooksLikeAFormula(std::string_view text) {
    return text.size() > 1 && kCsvBytes.formulaStart[static_cast<unsigned char>(text[0])];
}

// The most bytes a text field can take: every byte a doubled quote, then the quotes and an
// apostrophe.
constexpr std::size_t MostCsvBytes(std::size_t textBytes) {
    return 2 * textBytes + 3;
}

// Writes a text field, in quotes with its quotes doubled when it holds a comma, a quote or a
// line end.
char* WriteCsvTextField(char* out, std::string_view text) {
    bool needsQuotes = false;
    for (const char c : text) {
        needsQuotes |= kCsvBytes.quoted[static_cast<unsigned char>(c)];
    }
    const bool defused = LooksLikeAFormula(text);
    if (!needsQuotes) {
        if (defused) {
            *out++ = '\'';
        }
        return CopyShort(out, text);
    }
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

// Whether the text can be written as it stands in either format: printable ASCII with no quote,
// comma or backslash, and no formula.
bool IsPlain(std::string_view text) {
    bool plain = !LooksLikeAFormula(text);
    for (const char c : text) {
        plain &= c >= ' ' && c <= '~' && c != '"' && c != ',' && c != '\\';
    }
    return plain;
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

// The columns of every row before the channels, in order. Some hold only hexadecimal digits
// and colons when the frame has no problems: the three lines and the time.
struct LeadingColumn {
    std::string_view name;
    CellType type;
    bool plainWhenClean;
};
constexpr std::array<LeadingColumn, 9> kLeadingColumns{{
    {"file", CellType::Text, false},
    {"line", CellType::Integer, true},
    {"quo2", CellType::Text, true},
    {"quo3", CellType::Text, true},
    {"quo4", CellType::Text, true},
    {"date", CellType::Text, false},
    {"time", CellType::Text, true},
    {"rssi_v", CellType::Number, true},
    {"rssi_ok", CellType::Flag, true},
}};
constexpr std::size_t kFileColumn = 0;
static_assert(kLeadingColumns[kFileColumn].name == "file");
constexpr std::size_t kChannelColumn = kLeadingColumns.size();
constexpr std::size_t kProblemsColumn = kChannelColumn + kChannelCount;
constexpr std::size_t kRowColumns = kProblemsColumn + 1;

}  // namespace

FrameRowBuilder::FrameRowBuilder() {
    for (const LeadingColumn& column : kLeadingColumns) {
        row_.push_back({column.name, column.type, std::nullopt});
    }
    for (const ChannelDefinition& channel : kChannels) {
        row_.push_back({channel.key, CellType::Number, std::nullopt, true});
    }
    row_.push_back({"problems", CellType::Text, std::nullopt});
}

const TelemetryRow& FrameRowBuilder::Build(const BeaconFrame& frame, std::string_view moreProblems,
                                           std::span<const Cell> extra) {
    DecodeFrame(frame, texts_);
    const ReceivedValues values = ValuesReceived(frame);
    std::string_view line;
    if (frame.line) {
        const auto written = std::to_chars(line_.data(), line_.data() + line_.size(), *frame.line);
        line = std::string_view(line_.data(), static_cast<std::size_t>(written.ptr - line_.data()));
    }
    problems_.clear();
    AppendFrameProblems(problems_, frame);
    const bool clean = problems_.empty();
    AppendValueProblems(problems_, frame, values, &texts_);
    AppendProblem(problems_, moreProblems);

    row_.resize(kRowColumns);
    const std::array<std::optional<std::string_view>, kLeadingColumns.size()> leading{
        IfPresent(!frame.source.empty(), frame.source),
        IfPresent(frame.line.has_value(), line),
        IfPresent(frame[BeaconLine::Quo2].present, frame[BeaconLine::Quo2].text),
        IfPresent(frame[BeaconLine::Quo3].present, frame[BeaconLine::Quo3].text),
        IfPresent(frame[BeaconLine::Quo4].present, frame[BeaconLine::Quo4].text),
        IfPresent(values.hasDate(), texts_.date),
        IfPresent(values.hasTime(), texts_.time),
        IfPresent(values.rssiVolts.has_value(), texts_.rssi),
        IfPresent(values.rssiVolts.has_value(), texts_.rssiColour == kLightGreen ? "1" : "0"),
    };
    for (std::size_t i = 0; i < leading.size(); ++i) {
        row_[i].value = leading[i];
        row_[i].plain =
            row_[i].type != CellType::Text || (clean && kLeadingColumns[i].plainWhenClean);
    }
    // Frames come from one source after another: its name is looked at once.
    if (frame.source != checkedSource_) {
        checkedSource_ = frame.source;
        sourcePlain_ = IsPlain(frame.source);
    }
    row_[kFileColumn].plain = sourcePlain_;
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        row_[kChannelColumn + i].value =
            IfPresent(values.channels[i].has_value(), texts_.channels[i]);
    }
    row_[kProblemsColumn].value = problems_;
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
            at = row[i].plain || row[i].type != CellType::Text ? CopyShort(at, *value)
                                                               : WriteCsvTextField(at, *value);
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
        } else if (cell.type == CellType::Text && !cell.plain) {
            AppendJsonString(out, *cell.value);
        } else if (cell.type == CellType::Text) {
            out.append("\"").append(*cell.value).append("\"");
        } else if (cell.type == CellType::Flag) {
            out += *cell.value == "1" ? "true" : "false";
        } else {
            out += *cell.value;
        }
    }
    out += "}\n";
}

}  // namespace quorix
