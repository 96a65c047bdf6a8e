/*
 * Turns an archived frame into Simple Downlink Share Convention form letters. LettersFor decides
 * with ShouldForward, builds the ordered fields with SidsFields, and encodes them once with
 * FormBody. It then makes one letter per server, under the password-stripped URL. FieldsOfBody
 * reverses the encoding so that waiting letters can be shown field by field.
 */
#include "sids_form.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

#include "outbox.h"
#include "telemetry_layout.h"

namespace quorix {
namespace {

constexpr const char* kTimestampFormat = "yyyy-MM-ddTHH:mm:ss.zzzZ";
constexpr int kPositionDecimals = 3;

// Each byte becomes two uppercase hex digits, high nibble first: "A" gives "41".
std::string Hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

// "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4": the lines received, each with its
// label, as the beacon sends them.
std::string FrameText(const BeaconFrame& frame) {
    std::string text;
    // Lines not received are left out, and no stray space is added; a frame with no lines gives an
    // empty string.
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        if (frame.lines[k].present) {
            text.append(text.empty() ? "" : " ")
                .append(kBeaconLines[k].label)
                .append(" ")
                .append(frame.lines[k].text);
        }
    }
    return text;
}

// "59.340W": degrees with three decimals and the hemisphere's letter.
std::string Degrees(double value, char positive, char negative) {
    char text[32];
    // The sign goes into the letter and the number is rounded to three decimals: -59.3404 with
    // 'E'/'W' gives "59.340W".
    std::snprintf(text, sizeof text, "%.*f%c", kPositionDecimals, std::abs(value),
                  value < 0 ? negative : positive);
    return text;
}

// The RFC 3986 unreserved set, which is passed through unencoded.
bool Unreserved(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

std::string Encoded(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Everything else is escaped byte by byte, a space as %20 rather than '+', and each UTF-8
        // byte separately.
        if (Unreserved(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kDigits[byte >> 4];
            encoded += kDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string Decoded(std::string_view text) {
    // '+' is turned into a space before percent decoding, so a '+' that was sent as %2B comes back
    // as '+'.
    return QByteArray::fromPercentEncoding(
               QByteArray(text.data(), static_cast<qsizetype>(text.size())).replace('+', ' '))
        .toStdString();
}

}  // namespace

FormFields SidsFields(const ArchiveEntry& entry, const StationSettings& station,
                      const std::string& version) {
    // When it was on the air where that is known (a recording's start and offset, a log line's
    // own time stamp), else when it was received.
    const std::int64_t receivedUtcMs = entry.heardUtcMs.value_or(entry.receivedUtcMs);
    // Qt::UTC with the format's literal Z gives times such as 2024-...T12:00:00.000Z in UTC
    // whatever the local zone.
    const QString timestamp =
        QDateTime::fromMSecsSinceEpoch(receivedUtcMs, Qt::UTC).toString(kTimestampFormat);
    FormFields fields{
        {"noradID", station.noradId ? std::to_string(*station.noradId) : std::string()},
        {"source", station.callsign},
        {"timestamp", timestamp.toStdString()},
        {"frame", Hex(FrameText(entry.frame))},
    };
    std::string error;
    // A position that does not parse just leaves the three position fields out; its error is not
    // reported here.
    if (const std::optional<GeoPosition> position = ParsePosition(station.position, error)) {
        fields.emplace_back("locator", "longLat");
        fields.emplace_back("longitude", Degrees(position->longitude, 'E', 'W'));
        fields.emplace_back("latitude", Degrees(position->latitude, 'N', 'S'));
    }
    fields.emplace_back("version", version);
    return fields;
}

std::string FormBody(const FormFields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body.append(body.empty() ? "" : "&")
            .append(Encoded(name))
            .append("=")
            .append(Encoded(value));
    }
    return body;
}

// A pair without '=' gives an empty value. An empty pair, as in "a=1&&b=2", gives a field with
// empty name and value; a trailing '&' adds nothing.
FormFields FieldsOfBody(const std::string& body) {
    FormFields fields;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        end = end == std::string::npos ? body.size() : end;
        const std::string_view pair = std::string_view(body).substr(start, end - start);
        const std::size_t equals = pair.find('=');
        fields.emplace_back(
            Decoded(pair.substr(0, equals)),
            equals == std::string_view::npos ? std::string() : Decoded(pair.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

bool ShouldForward(const BeaconFrame& frame, const StationSettings& station) {
    return station.withProblems || FrameProblems(frame).empty();
}

std::vector<OutboxLetter> LettersFor(const ArchiveEntry& entry, const StationSettings& station,
                                     const std::string& version) {
    std::vector<OutboxLetter> letters;
    if (!ShouldForward(entry.frame, station)) {
        return letters;
    }
    const std::string body = FormBody(SidsFields(entry, station, version));
    for (const std::string& server : station.servers) {
        // Each letter keeps the URL without its password, the shared body and the receive time; no
        // servers means no letters.
        letters.push_back({StoredServer(server), body, entry.receivedUtcMs});
    }
    return letters;
}

}  // namespace quorix
