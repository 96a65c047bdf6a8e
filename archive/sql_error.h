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

}  // namespace quorix
