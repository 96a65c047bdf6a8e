// Hostile beacon lines: any three texts decode, twice over the same view, and the report
// text can be formed from the result.
#include <cstddef>
#include <cstdint>
#include <string>

#include "beacon_decoder.h"
#include "code_page.h"
#include "report_text.h"
#include "report_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    quorix::TelemetryView view;
    std::size_t start = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        view.Text1[k] = input.substr(std::min(start, input.size()), end - std::min(start, end));
        start = end + 1;
    }
    quorix::DecodeBeaconLines(view);
    quorix::DecodeBeaconLines(view, {",", "\u202f"});
    const std::string report = quorix::ToAnsiCodePage(quorix::ReportText(view, "\r\n"));
    const std::string name = quorix::ReportFileName(view);
    (void)quorix::RefusedNameReason(name);
    if (report.size() < 23 * 2) {
        __builtin_trap();  // every report has its 23 line ends
    }
    return 0;
}
