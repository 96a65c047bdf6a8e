#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix {

// A station's position in degrees: north and east positive.
struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
};

// What the station tells the servers it forwards frames to, and where they are. Nothing is
// built in: forwarding stays off until the operator names the servers, the satellite's NORAD
// catalogue number and a call sign.
struct StationSettings {
    std::string callsign;
    std::string position;  // as given: a Maidenhead locator, or "LAT,LON" in degrees
    std::optional<long> noradId;
    std::vector<std::string> servers;  // http:// or https:// URLs
    bool enabled = false;              // the window forwards what it hears
    bool withProblems = false;         // frames with problems are forwarded too
    std::string caFile;  // PEM certificates trusted besides the system's, for a private server
};

// The checks a setting must pass: each gives what is wrong, or an empty text.
std::string CallsignProblem(const std::string& callsign);
std::string ServerProblem(const std::string& url);
std::string NoradProblem(long noradId);
constexpr long kHighestNoradId = 999999999;

// A Maidenhead locator (JO62, JO62qm, JO62qm45) as the position of its square's middle.
std::optional<GeoPosition> PositionOfLocator(const std::string& locator, std::string& error);
// "LAT,LON" in degrees, or a Maidenhead locator; empty, with the reason, otherwise.
std::optional<GeoPosition> ParsePosition(const std::string& text, std::string& error);

// Everything wrong with the settings, one problem a line; empty when they are sound.
std::vector<std::string> SettingsProblems(const StationSettings& settings);
// Why frames cannot be forwarded with these settings; empty when they can.
std::string ForwardingOffReason(const StationSettings& settings);

// A server's URL as it may be shown: without a password, and the values of its query (where
// keys and tokens go) hidden.
std::string ShownServer(const std::string& url);
// A server's URL as the archive's outbox keeps it: without a password, which is taken from the
// settings again when a letter is posted.
std::string StoredServer(const std::string& url);

// The settings the desktop keeps (the user's configuration folder, quorix/station.conf on
// Linux), shared by the window and the command line.
StationSettings LoadStationSettings();
void SaveStationSettings(const StationSettings& settings);
std::string StationSettingsFile();

}  // namespace quorix
