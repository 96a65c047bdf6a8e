#pragma once

#include <QSqlError>
#include <QString>

#include <string>

namespace quorix {

// What a database said, once: the driver's words and the server's where they add to them.
inline std::string Reason(const QSqlError& error) {
    const QString text = error.driverText().isEmpty() ? error.text() : error.driverText();
    const QString detail = error.databaseText();
    return (detail.isEmpty() || detail == text ? text : text + " (" + detail.trimmed() + ")")
        .toStdString();
}

// What a failure means for trying again.
enum class SqlFailure {
    Lasting,     // the same statement would fail the same way
    Transient,   // a deadlock or a conflict with another writer: worth another try
    BadValue,    // one record's value the database cannot hold
    Connection,  // the connection to the server is gone
};

struct SqlProblem {
    std::string reason;
    SqlFailure kind = SqlFailure::Lasting;
};

// A server's failure by its SQLSTATE: serialization failures and deadlocks (class 40), data
// exceptions (22), a connection lost (08) or the server shutting down (57P0x). A failure that
// has no code did not come from the server: its connection failed.
inline SqlProblem ProblemOf(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    SqlProblem problem{Reason(error)};
    if (state.isEmpty()) {
        problem.kind = SqlFailure::Connection;
    }
    if (state == "40001" || state == "40P01") {
        problem.kind = SqlFailure::Transient;
    } else if (state.startsWith("22")) {
        problem.kind = SqlFailure::BadValue;
    } else if (state.startsWith("08") || state.startsWith("57P0") ||
               error.type() == QSqlError::ConnectionError) {
        problem.kind = SqlFailure::Connection;
    }
    return problem;
}

}  // namespace quorix
