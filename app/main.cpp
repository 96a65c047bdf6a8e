#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "disk_flush.h"
#include "form1.h"

namespace {

constexpr char kNoDisplayHint[] =
    "quorix-decoder is a desktop program and needs a desktop session (X11 or Wayland).\n"
    "Without one, try it on a virtual display: xvfb-run -a quorix-decoder\n"
    "For decoding on a console, use the command-line companion: quorix --help\n";

QtMessageHandler previous_handler = nullptr;

// A fatal message while the application starts means the platform could not be opened (most
// often: no display). Qt would abort and leave a core dump; say what is needed and end instead.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        previous_handler(type, context, text);
        return;
    }
    std::fprintf(stderr, "%s\n%s", qPrintable(text), kNoDisplayHint);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char* argv[]) {
    quorix::ReportFileSizeLimitAsError();
    previous_handler = qInstallMessageHandler(StartupMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previous_handler);
    QApplication::setApplicationName(QStringLiteral("quorix-decoder"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.QuorixDecoder"));

    quorix::Form1 form1;
    QObject::connect(&form1, &quorix::Form1::exitRequested, &application, &QApplication::quit);
    form1.show();
    return QApplication::exec();
}
