#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "beacon_frame.h"

namespace quorix {

enum class CellType { Text, Integer, Number, Flag };

// One value of a row; empty when the frame gave none.
struct Cell {
    std::string_view column;
    CellType type;
    std::optional<std::string_view> value;
    // Known to hold nothing that a writer quotes or escapes (hexadecimal digits, for one),
    // so that it is copied as it stands.
    bool plain = false;
};

using TelemetryRow = std::vector<Cell>;

// Builds the row of a frame: file, line, the three lines, date, time, RSSI, the twelve
// channels and the problems. Numbers carry a point and three decimals, rounded as on screen.
// A value whose field was not received whole as hexadecimal digits is empty, and the problems
// say why; a value outside its plausible range is kept, and named in the problems.
// The row refers to the frame and to the builder's own texts: it stays valid until the next
// Build, and the frame must outlive it.
class FrameRowBuilder {
  public:
    // `moreProblems` are added to the frame's own; `extra` cells follow the problems.
    const TelemetryRow& Build(const BeaconFrame& frame, std::string_view moreProblems = {},
                              std::span<const Cell> extra = {});

    FrameRowBuilder();

  private:
    BeaconTexts texts_;
    std::array<char, 24> line_{};  // the line number's digits
    std::string problems_;
    std::string checkedSource_;
    bool sourcePlain_ = true;
    TelemetryRow row_;  // the columns set once; each Build fills in the values
};

// Writes rows as RFC 4180 CSV (a header, then one record a row, CR LF line ends) or as JSON
// lines (one object a row).
class RowWriter {
  public:
    virtual ~RowWriter() = default;
    virtual void Append(std::string& out, const TelemetryRow& row) = 0;
    // The end of the output; `columns` is any row of the same columns.
    virtual void Finish(std::string& out, const TelemetryRow& columns) {
        (void)out;
        (void)columns;
    }
};

class CsvRowWriter : public RowWriter {
  public:
    void Append(std::string& out, const TelemetryRow& row) override;
    // A header even when no row was written.
    void Finish(std::string& out, const TelemetryRow& columns) override;

  private:
    bool headerWritten_ = false;
};

class JsonRowWriter : public RowWriter {
  public:
    void Append(std::string& out, const TelemetryRow& row) override;
};

}  // namespace quorix
