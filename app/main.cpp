#include <QApplication>

#include "form1.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorix-decoder"));
    QApplication::setDesktopFileName(QStringLiteral("org.example.QuorixDecoder"));

    quorix::Form1 form1;
    QObject::connect(&form1, &quorix::Form1::exitRequested, &application, &QApplication::quit);
    form1.show();
    return QApplication::exec();
}
