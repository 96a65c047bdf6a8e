/*
 * Reads, checks and saves the station's settings in a per-user INI file through QSettings. Each
 * check returns an empty string when all is well, or a sentence naming the problem.
 * SettingsProblems gathers them, and ForwardingOffReason joins them into one reason. Positions are
 * read as "LAT,LON" or as a Maidenhead locator. Server URLs have a stored form without the
 * password, used for outbox letters, and a shown form with the password and query values hidden,
 * used in messages.
 */
#include "station_settings.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>

namespace quorix {
namespace {

constexpr const char* kOrganization = "quorix";
constexpr const char* kSettingsName = "station";
constexpr std::size_t kLongestCallsign = 20;

// A fresh QSettings on each call, so each load or save reads the file as it stands then.
std::unique_ptr<QSettings> StationStore() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganization,
                                       kSettingsName);
}

// Only spaces are trimmed, and the whole rest must be one finite number. " 59.34 " gives 59.34,
// while "59.34N", "+5", "nan" and "" fail; from_chars takes no leading '+'.
bool ReadsNumber(std::string_view text, double& number) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end && std::isfinite(number);
}

int Upper(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}

// Compares in upper case, so 'j' is within 'A'..'R'.
bool Within(char c, char first, char last) {
    return Upper(c) >= Upper(first) && Upper(c) <= Upper(last);
}

}  // namespace

// Only the first bad character is named: "AB 1" gives "... holds a space: letters, digits, '/' and
// '-' only".
std::string CallsignProblem(const std::string& callsign) {
    if (callsign.empty()) {
        return "no call sign is set";
    }
    if (callsign.size() > kLongestCallsign) {
        return "the call sign '" + callsign + "' is longer than " +
               std::to_string(kLongestCallsign) + " characters";
    }
    for (const char c : callsign) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '-') {
            std::string problem = "the call sign '" + callsign + "' holds ";
            if (c == ' ') {
                problem += "a space";
            } else {
                problem.append(1, '\'').append(1, c).append(1, '\'');
            }
            return problem + ": letters, digits, '/' and '-' only";
        }
    }
    return {};
}

std::string ServerProblem(const std::string& url) {
    // Strict parsing; the scheme is compared in lower case, and a host is required. The message
    // masks the password and query values through ShownServer.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https") || parsed.host().isEmpty()) {
        return "the server '" + ShownServer(url) +
               "' is not an http:// or https:// URL (https://db.example.org/api/telemetry/)";
    }
    return {};
}

std::string NoradProblem(long noradId) {
    if (noradId < 1 || noradId > kHighestNoradId) {
        return "the NORAD number " + std::to_string(noradId) + " is not from 1 to " +
               std::to_string(kHighestNoradId);
    }
    return {};
}

std::optional<GeoPosition> PositionOfLocator(const std::string& locator, std::string& error) {
    // Pairs of field (A-R, 20 by 10 degrees), square (0-9), subsquare (A-X), extended (0-9).
    const std::size_t length = locator.size();
    // The length must be 4, 6 or 8. For i from 2, pair i/2 is odd at indices 2-3 and 6-7, which
    // must be digits, and even at 4-5, which must be letters A-X in either case.
    const bool pairs = length >= 4 && length <= 8 && length % 2 == 0;
    bool valid = pairs && Within(locator[0], 'A', 'R') && Within(locator[1], 'A', 'R');
    for (std::size_t i = 2; valid && i < length; ++i) {
        const bool digits = (i / 2) % 2 == 1;
        valid = digits ? std::isdigit(static_cast<unsigned char>(locator[i])) != 0
                       : Within(locator[i], 'A', 'X');
    }
    if (!valid) {
        error = "'" + locator + "' is not a Maidenhead locator (JO62, JO62qm or JO62qm45)";
        return std::nullopt;
    }
    double longitude = -180;
    double latitude = -90;
    double width = 20;
    double height = 10;
    for (std::size_t i = 0; i < length; i += 2) {
        const bool digits = (i / 2) % 2 == 1;
        // The field splits the globe 18 ways into 20 by 10 degrees; each square pair then divides
        // by 10 and each subsquare pair by 24.
        const int divisions = i == 0 ? 18 : digits ? 10 : 24;
        if (i > 0) {
            width /= divisions;
            height /= divisions;
        }
        const int base = digits ? '0' : 'A';
        longitude += (Upper(locator[i]) - base) * width;
        latitude += (Upper(locator[i + 1]) - base) * height;
    }
    // The centre of the smallest cell. "JO62": J gives 0 E and O gives 50 N; 6 and 2 add 12 and 2
    // to give 12 E, 52 N; the centre of the 2 by 1 degree square is 52.5 N, 13 E.
    return GeoPosition{latitude + height / 2, longitude + width / 2};
}

std::optional<GeoPosition> ParsePosition(const std::string& text, std::string& error) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        // Without a comma, only text that starts with a letter is tried as a locator.
        if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
            return PositionOfLocator(text, error);
        }
        error = "'" + text + "' is neither LAT,LON in degrees nor a Maidenhead locator";
        return std::nullopt;
    }
    GeoPosition position;
    // Latitude comes first. Everything after the first comma is the longitude, so a second comma
    // makes it fail.
    if (!ReadsNumber(std::string_view(text).substr(0, comma), position.latitude) ||
        !ReadsNumber(std::string_view(text).substr(comma + 1), position.longitude)) {
        error = "'" + text + "' is not LAT,LON in degrees (59.34,-6.12)";
        return std::nullopt;
    }
    // The bounds are inclusive: 90,180 and -90,-180 pass.
    if (std::abs(position.latitude) > 90 || std::abs(position.longitude) > 180) {
        error = "the position '" + text +
                "' is off the globe: latitude -90 to 90, longitude -180 to 180";
        return std::nullopt;
    }
    return position;
}

std::vector<std::string> SettingsProblems(const StationSettings& settings) {
    std::vector<std::string> problems;
    const auto add = [&](std::string problem) {
        if (!problem.empty()) {
            problems.push_back(std::move(problem));
        }
    };
    add(CallsignProblem(settings.callsign));
    // An empty position is allowed, and then no position is sent; the NORAD number and at least
    // one server are required.
    if (!settings.position.empty()) {
        std::string error;
        if (!ParsePosition(settings.position, error)) {
            add(error);
        }
    }
    add(settings.noradId ? NoradProblem(*settings.noradId) : std::string("no NORAD number is set"));
    if (settings.servers.empty()) {
        add("no server is set");
    }
    for (const std::string& server : settings.servers) {
        add(ServerProblem(server));
    }
    return problems;
}

std::string ForwardingOffReason(const StationSettings& settings) {
    std::string reason;
    for (const std::string& problem : SettingsProblems(settings)) {
        // Joined with "; "; an empty result means no problem was found.
        reason.append(reason.empty() ? "" : "; ").append(problem);
    }
    return reason;
}

std::string StoredServer(const std::string& url) {
    QUrl stored(QString::fromStdString(url));
    if (!stored.isValid() || stored.password().isEmpty()) {
        return url;
    }
    stored.setPassword({});
    return stored.toString().toStdString();
}

std::string ShownServer(const std::string& url) {
    QUrl shown(QString::fromStdString(url));
    if (!shown.isValid()) {
        return "(a malformed URL)";
    }
    shown.setPassword({});
    // Query keys stay but every value becomes "...": "?key=abc&id=7" is shown as
    // "?key=...&id=...".
    if (shown.hasQuery()) {
        QUrlQuery query(shown);
        QUrlQuery hidden;
        for (const auto& [key, value] : query.queryItems()) {
            hidden.addQueryItem(key, "...");
        }
        shown.setQuery(hidden);
    }
    return shown.toString().toStdString();
}

StationSettings LoadStationSettings() {
    const std::unique_ptr<QSettings> store = StationStore();
    StationSettings settings;
    settings.callsign = store->value("station/callsign").toString().trimmed().toStdString();
    settings.position = store->value("station/position").toString().trimmed().toStdString();
    bool isNumber = false;
    // A stored number that does not parse leaves noradId unset, which SettingsProblems reports as
    // "no NORAD number is set".
    const long norad = store->value("station/norad_id").toString().toLong(&isNumber);
    if (isNumber) {
        settings.noradId = norad;
    }
    // Blank entries are skipped and the rest are trimmed; the CA file path is read untrimmed.
    for (const QString& server : store->value("forwarding/servers").toStringList()) {
        if (!server.trimmed().isEmpty()) {
            settings.servers.push_back(server.trimmed().toStdString());
        }
    }
    settings.enabled = store->value("forwarding/enabled", false).toBool();
    settings.withProblems = store->value("forwarding/with_problems", false).toBool();
    settings.caFile = store->value("forwarding/ca_file").toString().toStdString();
    return settings;
}

void SaveStationSettings(const StationSettings& settings) {
    const std::unique_ptr<QSettings> store = StationStore();
    store->setValue("station/callsign", QString::fromStdString(settings.callsign));
    store->setValue("station/position", QString::fromStdString(settings.position));
    // An unset NORAD number or CA file removes its key, so the next load reads it as unset rather
    // than as an empty value.
    if (settings.noradId) {
        store->setValue("station/norad_id", QString::number(*settings.noradId));
    } else {
        store->remove("station/norad_id");
    }
    QStringList servers;
    for (const std::string& server : settings.servers) {
        servers << QString::fromStdString(server);
    }
    store->setValue("forwarding/servers", servers);
    store->setValue("forwarding/enabled", settings.enabled);
    store->setValue("forwarding/with_problems", settings.withProblems);
    if (settings.caFile.empty()) {
        store->remove("forwarding/ca_file");
    } else {
        store->setValue("forwarding/ca_file", QString::fromStdString(settings.caFile));
    }
    // Synced first, so the file exists and holds these values before its permissions are set.
    store->sync();
    // A server's URL may carry a password or a key: the file is the user's alone.
    QFile::setPermissions(store->fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

std::string StationSettingsFile() {
    return StationStore()->fileName().toStdString();
}

}  // namespace quorix
