#include "archive_location.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <string_view>
#include <utility>

namespace quorix {
namespace {

constexpr int kPostgreSqlPort = 5432;

bool NamesAServer(const std::string& text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// Where the password stands in a text holding a server's URL: its start and length.
std::optional<std::pair<std::size_t, std::size_t>> PasswordIn(std::string_view text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos || !(text.substr(0, scheme).ends_with("postgresql") ||
                                              text.substr(0, scheme).ends_with("postgres"))) {
        return std::nullopt;
    }
    const std::size_t start = scheme + 3;
    const std::string_view authority = text.substr(start, text.find_first_of("/?#", start) - start);
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.substr(0, at).find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair(start + colon + 1, at - colon - 1);
}

}  // namespace

void HidePassword(char* argument) {
    if (const auto password = PasswordIn(argument)) {
        std::fill_n(argument + password->first, password->second, 'x');
    }
}

std::string ArchiveLocation::Describe() const {
    if (kind == Kind::SQLite) {
        return path;
    }
    const bool socket = host.starts_with('/');
    std::string url = "postgresql://";
    if (!user.empty()) {
        url.append(user).append(1, '@');
    }
    if (!socket) {
        url.append(host);
    }
    if (port != kPostgreSqlPort) {
        url.append(1, ':').append(std::to_string(port));
    }
    url.append(1, '/').append(database);
    if (socket) {
        url.append("?host=").append(host);
    }
    return url;
}

std::optional<ArchiveLocation> ArchiveLocationOf(const std::string& text, std::string& error) {
    if (text.empty()) {
        return DefaultArchive();
    }
    ArchiveLocation location;
    if (!NamesAServer(text)) {
        location.path = text;
        return location;
    }
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString database = url.path().mid(1);
    if (!url.isValid() || database.isEmpty() || database.contains('/')) {
        // The text may hold a password: the message does not repeat it.
        error = "a server archive is named postgresql://user@host:port/name";
        return std::nullopt;
    }
    location.kind = ArchiveLocation::Kind::PostgreSQL;
    location.user = url.userName().toStdString();
    location.password = url.password().toStdString();
    location.host = url.host().toStdString();
    location.port = url.port(kPostgreSqlPort);
    location.database = database.toStdString();
    const QUrlQuery query(url);
    if (query.hasQueryItem("host")) {
        location.host = query.queryItemValue("host", QUrl::FullyDecoded).toStdString();
    }
    return location;
}

ArchiveLocation DefaultArchive() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ArchiveLocation location;
    location.path = QDir(data).filePath("quorix/archive.sqlite").toStdString();
    return location;
}

}  // namespace quorix
