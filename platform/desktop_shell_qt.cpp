// The non-Windows side of the desktop shell seam: the desktop's default handler as the
// toolkit finds it (xdg-open on a freedesktop system).
#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include "desktop_shell.h"

namespace quorix {

void OpenWithPlatformShell(std::string_view target) {
    const QString text = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
    QDesktopServices::openUrl(QUrl::fromUserInput(text));
}

}  // namespace quorix
