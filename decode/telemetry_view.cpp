/*
 * Starts every channel reading at "0" beside its caption and unit from the channel table.
 */
#include "telemetry_view.h"

namespace quorix {

TelemetryView::TelemetryView() {
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        Text2[i].assign(1, '0');
        Label2[i].assign(kChannels[i].caption);
        Label3[i].assign(kChannels[i].unit);
    }
    // The RSSI's unit sits past the twelve channels, so the loop leaves it unset.
    Label3[kRssiUnitIndex].assign(1, 'V');
}

}  // namespace quorix
