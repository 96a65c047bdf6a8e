#pragma once

#include <optional>
#include <string>

namespace quorix {

// Where the archive is: an SQLite file, or a PostgreSQL server named by a URL
// (postgresql://user[:password]@host[:port]/name, "?host=/socket/folder" for a local socket).
// A password left out comes from libpq's usual places (~/.pgpass, PGPASSWORD).
struct ArchiveLocation {
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    std::string path;  // SQLite
    std::string host;  // PostgreSQL
    int port = 5432;
    std::string user;
    std::string password;
    std::string database;

    // For messages: the file, or the URL without its password.
    std::string Describe() const;
};

// The archive named on the command line, or the default one where `text` is empty. False,
// with the reason, for a URL that names no database.
std::optional<ArchiveLocation> ArchiveLocationOf(const std::string& text, std::string& error);

// Overwrites the password of a server's URL in a program argument ("--db=URL" too) with 'x',
// so that others listing the processes do not see it. Once read, it is kept apart.
void HidePassword(char* argument);

// The user's own archive: archive.sqlite in the data folder (XDG_DATA_HOME/quorix on Linux).
ArchiveLocation DefaultArchive();

}  // namespace quorix
