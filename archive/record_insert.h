#pragma once

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sql_error.h"

struct sqlite3;

namespace quorix {

// One prepared statement that writes a record a time: its values bound in the order of its
// placeholders, then run. SQLite gets its values straight through its own interface, a bulk
// insert's largest cost otherwise; other databases go through Qt SQL, where a text never
// carries a NUL (a server's text cannot hold one; SQLite keeps it).
class RecordInsert {
  public:
    virtual ~RecordInsert() = default;

    virtual void Integer(std::optional<std::int64_t> value) = 0;
    virtual void Real(std::optional<double> value) = 0;
    // The text must stay put until Run.
    virtual void Text(std::optional<std::string_view> text) = 0;
    // Runs the statement with the values bound since the last run; false with the problem.
    virtual bool Run(SqlProblem& problem) = 0;

    static std::unique_ptr<RecordInsert> Prepare(const QSqlDatabase& db, const QString& statement,
                                                 SqlProblem& problem);
};

// SQLite's own handle under Qt's connection, where Qt's driver is built on the same library;
// null for other databases.
sqlite3* SqliteHandleOf(const QSqlDatabase& db);

}  // namespace quorix
