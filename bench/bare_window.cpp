// The yardsticks of the desktop program's start-up: a Qt Widgets program that shows one main
// window of the same size and nothing of the program's. Empty; or, given "--text", with a menu
// bar and a line of text, so that it loads the fonts as any window with words does.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        window.menuBar()->addAction(QStringLiteral("Info"));
        window.setCentralWidget(new QLabel(QStringLiteral("CW Value"), &window));
    }
    window.resize(409, 459);
    window.show();
    return QApplication::exec();
}
