// Hostile logs: any bytes, cut anywhere, must give frames and rows without a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "log_reader.h"
#include "telemetry_row.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view log(reinterpret_cast<const char*>(data), size);
    std::string out;
    quorix::CsvRowWriter csv;
    quorix::JsonRowWriter json;
    quorix::FrameRowBuilder rows;
    quorix::BeaconLogReader reader("fuzz.log", [&](const quorix::BeaconFrame& frame) {
        const quorix::TelemetryRow& row = rows.Build(frame);
        csv.Append(out, row);
        json.Append(out, row);
        out.clear();
    });
    // Feed in two pieces split at a place the input chooses.
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    reader.Feed(log.substr(0, split));
    reader.Feed(log.substr(split));
    reader.Finish();
    return 0;
}
