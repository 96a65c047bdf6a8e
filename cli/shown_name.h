#pragma once

#include <QString>

#include <string>

namespace quorix {

// A file name as the rows spell it: in UTF-8, each byte that is none read as U+FFFD, as the
// archive keeps it, so that what export prints is what log and audio printed.
inline std::string ShownName(const std::string& name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toStdString();
}

}  // namespace quorix
