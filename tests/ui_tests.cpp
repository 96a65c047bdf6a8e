/*
 * Drives the program's windows through Qt Test as a user would: typing into the main window's line
 * boxes and clicking Print and the menu entries, then the about, frames and receiver windows,
 * checking what each shows. main points the data and config folders at a temporary folder, builds
 * one QApplication and runs the test classes one after another, or-ing their results.
 * MainWindowFixture gives each test a fresh main window, shown and active, and deletes it
 * afterwards. The frames tests use that window's archive, an SQLite file of their own or a
 * PostgreSQL server of their own. The receiver tests, built only with QUORIX_HAS_RECEIVER, feed
 * generated CW recordings, UDP datagrams or a PulseAudio server of the tests' own.
 */
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QtTest>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_shell.h"
#include "form1.h"
#include "form2.h"
#include "frame_archive.h"
#include "frames_model.h"
#include "frames_window.h"
#include "postgres_server.h"
#include "telemetry_chart.h"
#ifdef QUORIX_HAS_RECEIVER
#include <sys/stat.h>
#include <unistd.h>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QUdpSocket>

#include <cmath>

#include "audio_file.h"
#include "cw_generator.h"
#include "pulse_server.h"
#include "receiver/frame_row.h"
#include "receiver/waterfall_view.h"
#include "receiver_window.h"
#include "sids_server.h"
#include "station_settings.h"
#endif
#include "links.h"
#include "twips.h"

// The frames and receiver windows linked in, as the program loads them from its plugin.
Q_IMPORT_PLUGIN(QuorixWindowsPlugin)

using quorix::Form1;
using quorix::Form2;
using namespace quorix::frames_column;

#if defined(__SANITIZE_ADDRESS__)
// True only when the compiler defines __SANITIZE_ADDRESS__. The UDP flood test then skips its
// bound on resident memory.
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

namespace {

// The RSSI box's background colours, compared exactly with its palette: light green for a reading
// under the threshold, light red above it.
const QColor kLightGreen(0xC0, 0xFF, 0xC0);
const QColor kLightRed(0xFF, 0xC0, 0xC0);

// Finds a child of the given type and object name anywhere below window. A missing one ends the
// whole run with qFatal instead of failing one check, since every later step would use the
// pointer.
template <typename T>
T* Control(QWidget* window, const QString& name) {
    T* control = window->findChild<T*>(name);
    if (control == nullptr) {
        qFatal("no control %s", qPrintable(name));
    }
    return control;
}

// The main window's boxes are named Text1(k) for the typed lines, Text2(k) for channel values and
// Text3(k) for date, time and RSSI.
QLineEdit* Box(QWidget* window, const QString& name) {
    return Control<QLineEdit>(window, name);
}

// Unlike Control, this returns null if the action is missing, rather than stopping the run.
QAction* MenuInfo(Form1& form) {
    return form.findChild<QAction*>(QStringLiteral("MenuInfo"));
}

// The window is shown and activated before it is handed out, and qFatal ends the run if it never
// becomes active.
std::unique_ptr<Form1> ShownMainWindow() {
    auto form = std::make_unique<Form1>();
    form->show();
    // Focus moves between the boxes only in the active window, as on a desktop.
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get())) {
        qFatal("the main window was not shown and activated");
    }
    return form;
}

// The lines of a plot, one a channel where no frames are missing.
QList<QLineSeries*> PlottedLines(const QChart* chart) {
    QList<QLineSeries*> lines;
    // Scatter series are left out, so points marked apart as suspect do not count as a line.
    for (QAbstractSeries* series : chart->series()) {
        if (auto* line = qobject_cast<QLineSeries*>(series)) {
            lines << line;
        }
    }
    return lines;
}

// Delivers the pending deleteLater events now instead of on some later turn of the event loop.
// Windows closed or reset then really vanish, and QPointers to them become null.
void ProcessDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Runs a test in an empty current directory of its own.
class ScratchDirectory {
  public:
    // dir_ is declared first and is created before the body switches into it. The destructor body
    // switches back before dir_ is destroyed, so the temporary folder is never removed while it is
    // the current directory.
    ScratchDirectory() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~ScratchDirectory() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace

// Each test starts with a main window of its own, shown and active, and ends with it gone.
class MainWindowFixture : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls init before each test slot and cleanup after it.
    void init() { form_ = ShownMainWindow(); }
    // Deleting the window and then running the deferred deletes means windows scheduled with
    // deleteLater during a test are gone before the next one starts.
    void cleanup() {
        form_.reset();
        ProcessDeferredDeletes();
    }

  protected:
    std::unique_ptr<Form1> form_;
};

// One main window per test, through MainWindowFixture. Each slot drives it by keystrokes, clicks
// and showFrame.
class MainWindowTest : public MainWindowFixture {
    Q_OBJECT
  private slots:

    // A frame chosen in the receiver or the frames window is shown whole: a line it lacks
    // leaves its values empty and reading "not received", not the earlier frame's.
    void aChosenFrameLackingALineShowsItNotReceived() {
        // A full frame first, so that Text2(0) has a value to lose. Then a frame with an empty
        // QUO3: Text2(0) and Text2(7) empty and read "not received", while Text2(8), which QUO4
        // fills, keeps its value and shows no placeholder. B02 gives the date Nov, 02.
        form_->showFrame("A011230455F", "7CE4B2EAA94D86F8", "80FFD3D4");
        QVERIFY(!Box(form_.get(), "Text2(0)")->text().isEmpty());
        form_->showFrame("B0212304510", "", "80FFD3D4");
        QCOMPARE(Box(form_.get(), "Text2(0)")->text(), QString());
        QCOMPARE(Box(form_.get(), "Text2(0)")->placeholderText(), QString("not received"));
        QCOMPARE(Box(form_.get(), "Text2(7)")->text(), QString());
        QVERIFY(!Box(form_.get(), "Text2(8)")->text().isEmpty());
        QCOMPARE(Box(form_.get(), "Text2(8)")->placeholderText(), QString());
        QCOMPARE(Box(form_.get(), "Text3(0)")->text(), QString("Nov, 02"));
        // Now QUO2 and QUO4 are empty: the date, time, RSSI and Text2(11) empty and say "not
        // received", while the QUO3 values come back.
        form_->showFrame("", "7CE4B2EAA94D86F8", "");
        for (const char* box : {"Text3(0)", "Text3(1)", "Text3(2)", "Text2(11)"}) {
            QCOMPARE(Box(form_.get(), box)->text(), QString());
            QCOMPARE(Box(form_.get(), box)->placeholderText(), QString("not received"));
        }
        QVERIFY(!Box(form_.get(), "Text2(0)")->text().isEmpty());
    }

    void typingTheWorkedExampleDecodesEveryKeystroke() {
        struct Step {
            const char* date;
            const char* time;
            const char* rssi;
        };
        // The date, time and RSSI expected after each of the eleven keystrokes of A011230455F. A
        // alone gives the month, the next two digits the day, then two digits each for hour,
        // minute and second. The RSSI reads 0.098 after the 5 and 1.855 after the F.
        const Step steps[] = {
            {"Oct, ", "::", "0.000"},         {"Oct, 0", "::", "0.000"},
            {"Oct, 01", "::", "0.000"},       {"Oct, 01", "1::", "0.000"},
            {"Oct, 01", "12::", "0.000"},     {"Oct, 01", "12:3:", "0.000"},
            {"Oct, 01", "12:30:", "0.000"},   {"Oct, 01", "12:30:4", "0.000"},
            {"Oct, 01", "12:30:45", "0.000"}, {"Oct, 01", "12:30:45", "0.098"},
            {"Oct, 01", "12:30:45", "1.855"},
        };
        const QString line = "A011230455F";
        QLineEdit* quo2 = Box(form_.get(), "Text1(0)");
        for (int i = 0; i < line.size(); ++i) {
            QTest::keyClick(quo2, line[i].toLatin1());
            QCOMPARE(Box(form_.get(), "Text3(0)")->text(), QString(steps[i].date));
            QCOMPARE(Box(form_.get(), "Text3(1)")->text(), QString(steps[i].time));
            QCOMPARE(Box(form_.get(), "Text3(2)")->text(), QString(steps[i].rssi));
            // Every step leaves the RSSI box light green, since 1.855 and the values before it lie
            // under the threshold.
            QCOMPARE(Box(form_.get(), "Text3(2)")->palette().color(QPalette::Base), kLightGreen);
        }
        // Deleting is a change too.
        QTest::keyClick(quo2, Qt::Key_Backspace);
        QCOMPARE(Box(form_.get(), "Text3(2)")->text(), QString("0.098"));
    }

    // A _data slot: Qt Test runs refusesCharactersBeyondTheLine once per row, and QFETCH reads
    // that row's box and length.
    void refusesCharactersBeyondTheLine_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("length");
        QTest::newRow("QUO2") << "Text1(0)" << 11;
        QTest::newRow("QUO3") << "Text1(1)" << 16;
        QTest::newRow("QUO4") << "Text1(2)" << 8;
    }
    void refusesCharactersBeyondTheLine() {
        QFETCH(QString, box);
        QFETCH(int, length);
        QLineEdit* input = Box(form_.get(), box);
        // One character more than the line holds is typed, and the box must keep exactly length
        // characters.
        QTest::keyClicks(input, QString(length + 1, QLatin1Char('7')));
        QCOMPARE(input->text(), QString(length, QLatin1Char('7')));
    }

    void enteringAFilledBoxEmptiesItAndKeepsItsValues() {
        QLineEdit* quo2 = Box(form_.get(), "Text1(0)");
        QLineEdit* quo3 = Box(form_.get(), "Text1(1)");
        QLineEdit* quo4 = Box(form_.get(), "Text1(2)");
        QTest::keyClicks(quo2, "A011230455F");
        // The click moves the focus into QUO3, and the click on QUO4 after the typing leaves QUO3,
        // so its decoded channel Text2(1) reads 1.149.
        QTest::mouseClick(quo3, Qt::LeftButton);
        QTest::keyClicks(quo3, "00595A80FF0000FF");
        QTest::mouseClick(quo4, Qt::LeftButton);
        QCOMPARE(Box(form_.get(), "Text2(1)")->text(), QString("1.149"));

        // Entering the filled QUO3 clears its text, yet Text2(1) and Text2(7) keep the values
        // decoded from it.
        QTest::mouseClick(quo3, Qt::LeftButton);  // by mouse
        QCOMPARE(quo3->text(), QString());
        QCOMPARE(Box(form_.get(), "Text2(1)")->text(), QString("1.149"));
        QCOMPARE(Box(form_.get(), "Text2(7)")->text(), QString("-397.606"));

        // Focus by the Tab key empties the box too, and the date decoded from QUO2 stays.
        quo2->setFocus(Qt::TabFocusReason);  // by keyboard
        QCOMPARE(quo2->text(), QString());
        QCOMPARE(Box(form_.get(), "Text3(0)")->text(), QString("Oct, 01"));

        // Coming back to the window from another one keeps the line.
        QTest::keyClicks(quo2, "B0");
        // Focus-in with ActiveWindowFocusReason is what Qt sends when the window becomes active
        // again. Unlike entry by mouse or Tab, it must not clear the partly typed line.
        QFocusEvent activated(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(quo2, &activated);
        QCOMPARE(quo2->text(), QString("B0"));
    }

    // The two RSSI bytes on either side of the threshold: 6E reads 2.148 and the box turns light
    // green, 6F reads 2.168 and it turns light red.
    void rssiColourOnBothSidesOfTheThreshold_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("6E") << "6E"
                            << "2.148" << kLightGreen;
        QTest::newRow("6F") << "6F"
                            << "2.168" << kLightRed;
    }
    void rssiColourOnBothSidesOfTheThreshold() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QLineEdit* rssi = Box(form_.get(), "Text3(2)");
        // Before any input the RSSI box is the neutral grey E0E0E0.
        QCOMPARE(rssi->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
        QTest::keyClicks(Box(form_.get(), "Text1(0)"), "A01123045" + field);
        QCOMPARE(rssi->text(), text);
        QCOMPARE(rssi->palette().color(QPalette::Base), colour);
    }

    // Print with nothing typed saves .txt, the name built from an empty QUO2. After a frame is
    // typed, the name follows QUO2 and the file holds the CRLF date and time line.
    void saveBeforeTypingAndAfterAFrame() {
        ScratchDirectory scratch;
        auto* status = Control<QLabel>(form_.get(), "Label9");
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);
        QCOMPARE(status->text(), QString("File saved to: .txt"));
        QVERIFY(QFile::exists(scratch.path() + "/.txt"));

        QTest::keyClicks(Box(form_.get(), "Text1(0)"), "A011230455F");
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);
        QCOMPARE(status->text(), QString("File saved to: A011230.txt"));
        QFile saved(scratch.path() + "/A011230.txt");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("Date: Oct, 01  Time: 12:30:45 JST\r\n"));
    }

    // The reason given by the report code reaches Label9 word for word. A folder named
    // A011230.txt, made in the scratch directory, then makes the second save fail.
    void refusedOrFailedSaveIsShownAsNotSaved() {
        ScratchDirectory scratch;
        auto* status = Control<QLabel>(form_.get(), "Label9");
        QTest::keyClicks(Box(form_.get(), "Text1(0)"), "../../a");
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);
        QCOMPARE(status->text(),
                 QString("File not saved: ../../a.txt (a file name cannot contain /)"));

        QVERIFY(QDir(scratch.path()).mkdir("A011230.txt"));
        // Focus by mouse empties the box first, so the keystrokes below do not append to ../../a.
        Box(form_.get(), "Text1(0)")->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(Box(form_.get(), "Text1(0)"), "A011230455F");
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);
        QCOMPARE(status->text(),
                 QString("File not saved: A011230.txt (a folder of that name exists)"));
    }

    // Tab moves from QUO2 to QUO3, QUO4, Print and back to QUO2, passing over every value box.
    void quo2HoldsTheFocusAndTheInputBoxesFollowEachOther() {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        QCOMPARE(QApplication::focusWidget(), Box(form_.get(), "Text1(0)"));
        const QStringList order{"Text1(1)", "Text1(2)", "Print", "Text1(0)"};
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
        // The value boxes can still be clicked into, to select and copy.
        QLineEdit* value = Box(form_.get(), "Text2(3)");
        QTest::mouseClick(value, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), value);
        QVERIFY(value->isReadOnly());
    }

    // The central widget's client area and the control geometries are in pixels. Minimum size
    // equal to maximum size means the window cannot be resized.
    void windowIsFixedWithTheClientAreaOfItsLayout() {
        QCOMPARE(form_->windowTitle(), QString("Simple QUORIX CW Telemetry Decoder"));
        QCOMPARE(form_->centralWidget()->size(), QSize(409, 438));
        QCOMPARE(form_->minimumSize(), form_->maximumSize());
        QCOMPARE(Control<QGroupBox>(form_.get(), "Frame1")->geometry(), QRect(8, 16, 393, 121));
        QCOMPARE(Box(form_.get(), "Text2(11)")->geometry(), QRect(336, 288, 41, 19));
        QCOMPARE(Box(form_.get(), "Text1(1)")->maxLength(), 16);
        QCOMPARE(Control<QLabel>(form_.get(), "Label2(6)")->text(), QString("Temp Transceiver"));
    }

    // Every caption fits its label and the widest reading fits its value box.
    void noCaptionOrValueIsClipped() {
        // Each label's text, measured in the label's own font, must fit its width. The message
        // gives the name, the text and both widths.
        for (QLabel* label : form_->findChildren<QLabel*>()) {
            QVERIFY2(
                label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                qPrintable(label->objectName() + " " + label->text() + " " +
                           QString::number(label->fontMetrics().horizontalAdvance(label->text())) +
                           " > " + QString::number(label->width())));
        }
        // The widest readings the channels produce, checked in every one of the twelve value boxes
        // with a 4-pixel allowance.
        const QStringList widest{"-397.606", "214.940", "9.961", "6.040"};
        for (int i = 0; i < 12; ++i) {
            QLineEdit* box = Box(form_.get(), QString("Text2(%1)").arg(i));
            for (const QString& value : widest) {
                QVERIFY2(box->fontMetrics().horizontalAdvance(value) + 4 <= box->width(),
                         qPrintable(box->objectName() + " " + value));
            }
        }
        const QStringList stamps{"???, 00", "Sep, 30", "23:59:59", "4.980"};
        for (int i = 0; i < 3; ++i) {
            QLineEdit* box = Box(form_.get(), QString("Text3(%1)").arg(i));
            QVERIFY(box->fontMetrics().horizontalAdvance(stamps[i == 2 ? 3 : i * 2]) + 4 <=
                    box->width());
        }
        QLineEdit* quo3 = Box(form_.get(), "Text1(1)");
        // QUO3's sixteen digits in a wide letter, with an 8-pixel allowance, must fit the box.
        QVERIFY(quo3->fontMetrics().horizontalAdvance("DDDDDDDDDDDDDDDD") + 8 <= quo3->width());
    }

    // Exit emits exitRequested once, and the about window is already gone when the click returns,
    // without running deferred deletes.
    void exitClosesTheAboutWindowAndEndsTheProgram() {
        MenuInfo(*form_)->trigger();
        QPointer<Form2> about = form_->aboutWindow();
        QVERIFY(about);
        QSignalSpy exit(form_.get(), &Form1::exitRequested);
        QTest::mouseClick(Control<QPushButton>(form_.get(), "CommandExit"), Qt::LeftButton);
        QCOMPARE(exit.count(), 1);
        QVERIFY(!about);
    }
};

// A fixture of its own: besides a fresh main window, its cleanup puts back the platform shell
// handler that linksHandTheirExactTargetsToTheDesktop replaces.
class AboutWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { form_ = ShownMainWindow(); }
    void cleanup() {
        form_.reset();
        ProcessDeferredDeletes();
        // In cleanup, the handler is restored even when a check fails part-way, since QVERIFY
        // returns from the slot.
        quorix::ReplaceDesktopShellHandler(quorix::OpenWithPlatformShell);
    }

    // Info chosen twice reuses the same Form2, and only one visible about window exists among all
    // top-level widgets. It takes the focus onto OK, has no parent, and every label's text fits.
    void twoInfoInARowLeaveOneActiveWindow() {
        MenuInfo(*form_)->trigger();
        Form2* first = form_->aboutWindow();
        MenuInfo(*form_)->trigger();
        QCOMPARE(form_->aboutWindow(), first);
        int aboutWindows = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            aboutWindows += qobject_cast<Form2*>(window) != nullptr && window->isVisible();
        }
        QCOMPARE(aboutWindows, 1);
        QVERIFY(QTest::qWaitForWindowActive(first));
        QCOMPARE(first->windowTitle(), QString(" Info"));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("Command1"));
        QVERIFY(first->parentWidget() == nullptr);
        QCOMPARE(first->size(), QSize(431, 231));
        QCOMPARE(Control<QLabel>(first, "Picture1")->pixmap().size(), QSize(135, 207));
        QVERIFY(!form_->windowIcon().isNull());
        for (QLabel* label : first->findChildren<QLabel*>()) {
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->objectName()));
        }
    }

    // Both ways of dismissing delete the window. Label2 is cleared first, so a reused window would
    // fail the next comparison: a pass shows that Info built a fresh one.
    void okOrTheCloseBoxDiscardTheWindowAndInfoBuildsAFreshOne() {
        for (const bool byCloseBox : {false, true}) {
            MenuInfo(*form_)->trigger();
            QPointer<Form2> about = form_->aboutWindow();
            QCOMPARE(Control<QLabel>(about, "Label2")->text(),
                     QString("Version 1.04    (01.10.2006)"));
            Control<QLabel>(about, "Label2")->clear();
            if (byCloseBox) {
                about->close();
            } else {
                QTest::mouseClick(Control<QPushButton>(about, "Command1"), Qt::LeftButton);
            }
            ProcessDeferredDeletes();
            QVERIFY(!about);
            MenuInfo(*form_)->trigger();
            QCOMPARE(Control<QLabel>(form_->aboutWindow(), "Label2")->text(),
                     QString("Version 1.04    (01.10.2006)"));
            form_->aboutWindow()->close();
            ProcessDeferredDeletes();
        }
    }

    // OK is not the default button, yet Return pressed on it acts as a click, while Escape leaves
    // the window open.
    void enterPressesOkAndEscapeDoesNothing() {
        MenuInfo(*form_)->trigger();
        QPointer<Form2> about = form_->aboutWindow();
        auto* ok = Control<QPushButton>(about, "Command1");
        QVERIFY(!ok->isDefault());
        QTest::keyClick(ok, Qt::Key_Escape);
        ProcessDeferredDeletes();
        QVERIFY(about && about->isVisible());
        QTest::keyClick(ok, Qt::Key_Return);
        ProcessDeferredDeletes();
        QVERIFY(!about);
    }

    void linksHandTheirExactTargetsToTheDesktop() {
        QStringList targets;
        // The replacement records each target instead of opening it, and cleanup restores
        // OpenWithPlatformShell.
        quorix::ReplaceDesktopShellHandler([&](std::string_view target) {
            targets << QString::fromUtf8(target.data(), target.size());
        });
        MenuInfo(*form_)->trigger();
        Form2* about = form_->aboutWindow();
        auto* homepage = Control<QLabel>(about, "Label4");
        auto* email = Control<QLabel>(about, "Label5");
        // The link labels keep the plain arrow cursor, though a click opens their target.
        QCOMPARE(homepage->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(homepage, Qt::LeftButton);
        QTest::mouseClick(email, Qt::LeftButton);
        QCOMPARE(targets, (QStringList{"http://example.org", "mailto:quorix@example.org"}));
        QCOMPARE(homepage->text(), QString("http://example.org"));
        QCOMPARE(email->text(), QString("quorix@example.org"));

        targets.clear();
        // Web addresses lose leading and trailing spaces but not a tab, and an address of spaces
        // alone becomes empty. Mail addresses are passed untrimmed after mailto:.
        quorix::OpenWebAddress("  www.example.org/a b \t ");
        quorix::OpenWebAddress("   ");
        quorix::OpenMailAddress(" ops@example.org ");
        QCOMPARE(targets, (QStringList{"www.example.org/a b \t", "", "mailto: ops@example.org "}));
    }

    // The program runs while any of its windows is open: the about window has no owner.
    void closingTheMainWindowLeavesTheAboutWindowRunning() {
        MenuInfo(*form_)->trigger();
        QPointer<Form2> about = form_->aboutWindow();
        bool aboutStayedOpen = false;
        // Both lambdas run inside the event loop started below. The main window closes at once,
        // and 100 ms later the about window is checked and then closed.
        QTimer::singleShot(0, form_.get(), [&] { form_->close(); });
        QTimer::singleShot(100, about, [&] {
            aboutStayedOpen = about && about->isVisible() && !form_->isVisible();
            about->close();
        });
        // exec returns by itself when the last window closes. The watchdog quits after 5 s instead
        // and records that the loop did not end on its own.
        bool endedByItself = true;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] {
            endedByItself = false;
            QCoreApplication::quit();
        });
        watchdog.start(5000);
        QApplication::exec();
        QVERIFY(aboutStayedOpen);
        QVERIFY(endedByItself);
    }

  private:
    std::unique_ptr<Form1> form_;
};

// Frames typed whole go to the archive; the frames window lists them, shows one again in the
// main window, plots a channel and exports the rows.
class FramesWindowTest : public MainWindowFixture {
    Q_OBJECT
  private slots:

    void typedFrameIsKeptShownPlottedAndExported() {
        ScratchDirectory scratch;
        const char* lines[] = {"A011230455F", "00595A80FF0000FF", "80FFD3D4"};
        for (int k = 0; k < 3; ++k) {
            QTest::keyClicks(Box(form_.get(), QString("Text1(%1)").arg(k)), lines[k]);
        }
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);

        // The menu action opens the frames window, reached through framesWindow.
        form_->findChild<QAction*>(QStringLiteral("MenuFrames"))->trigger();
        auto* frames = qobject_cast<quorix::FramesWindow*>(form_->framesWindow());
        QVERIFY(frames != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(frames));
        QAbstractItemModel* model = frames->table()->model();
        QVERIFY(model->rowCount() >= 1);
        // Row 0 is the frame just typed, and its source column says typed.
        QCOMPARE(model->index(0, kQuo2).data().toString(), QString("A011230455F"));
        QCOMPARE(model->index(0, kSource).data().toString(), QString("typed"));

        // The boxes are emptied, so ShowFrame filling them again can be seen.
        for (int k = 0; k < 3; ++k) {
            Box(form_.get(), QString("Text1(%1)").arg(k))->clear();
        }
        frames->table()->selectRow(0);
        QTest::mouseClick(Control<QPushButton>(frames, "ShowFrame"), Qt::LeftButton);
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("00595A80FF0000FF"));
        QCOMPARE(Box(form_.get(), "Text3(2)")->text(), QString("1.855"));

        auto* channels = Control<QListWidget>(frames, "PlotChannels");
        // Ticking channel 0 plots it. The chart is rebuilt after the event loop turns, so the
        // series count is polled with QTRY.
        channels->item(0)->setCheckState(Qt::Checked);
        auto* plot = Control<QChartView>(frames, "ChannelPlot");
        QTRY_COMPARE(plot->chart()->series().size(), 1);
        QVERIFY(static_cast<QLineSeries*>(plot->chart()->series()[0])->count() >= 1);

        const QString file = scratch.path() + "/frames.csv";
        // exportTo returns an empty string on success. An unwritable path gives an error text
        // instead, as savePlotTo does below.
        QCOMPARE(frames->exportTo(file), QString());
        QFile exported(file);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        const QByteArray csv = exported.readAll();
        QVERIFY(csv.startsWith("file,line,quo2,quo3,quo4,date,time,rssi_v,"));
        // What the archive keeps follows the command line's columns.
        const QByteArray header = csv.left(csv.indexOf('\n')).trimmed();
        QVERIFY2(
            header.endsWith(",problems,offset_s,snr_db,received_utc,beacon_time_utc,source,copies"),
            header.constData());
        // A typed row has empty file and line fields and ends with its UTC stamp's Z, the source
        // typed and one copy, in CRLF lines. The date holds a comma, so it is quoted.
        QVERIFY(csv.contains("Z,typed,1\r\n"));
        QVERIFY(
            csv.contains(",,A011230455F,00595A80FF0000FF,80FFD3D4,\"Oct, 01\",12:30:45,1.855,1,"));

        // Filtering by the log source hides the typed row.
        Control<QComboBox>(frames, "SourceFilter")->setCurrentText("log");
        QCOMPARE(model->rowCount(), 0);
    }

    // Showing a kept frame again in the main window, by the button, by a double click, then
    // "Save", stores nothing: neither another copy nor the mix of old and new lines the boxes
    // pass through while the frame is shown.
    void lookingAtAFrameNeverCountsAsACopy() {
        ScratchDirectory scratch;
        TypeAndPrint({"C151200305F", "7CE4B2EAA94D86F8", "D4C6C9CF"});
        TypeAndPrint({"C151201305F", "7D7C7F7D81807A85", "D4C6C9CF"});
        form_->findChild<QAction*>(QStringLiteral("MenuFrames"))->trigger();
        auto* frames = qobject_cast<quorix::FramesWindow*>(form_->framesWindow());
        QVERIFY(frames != nullptr);
        QAbstractItemModel* model = frames->table()->model();
        // The row count before the frame is looked at again. It must not change.
        const int rows = model->rowCount();
        // Reads the copies column of the first row whose QUO2 matches, or 0 if no row does.
        const auto copiesOf = [&](const QString& quo2) {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, kQuo2).data().toString() == quo2) {
                    return model->index(row, kCopies).data().toInt();
                }
            }
            return 0;
        };
        QCOMPARE(copiesOf("C151200305F"), 1);
        QCOMPARE(copiesOf("C151201305F"), 1);

        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, kQuo2).data().toString() == "C151200305F") {
                frames->table()->selectRow(row);
            }
        }
        QTest::mouseClick(Control<QPushButton>(frames, "ShowFrame"), Qt::LeftButton);
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("7CE4B2EAA94D86F8"));
        const QRect cell = frames->table()->visualRect(frames->table()->currentIndex());
        // A double click on the selected row shows the same frame a second time.
        QTest::mouseDClick(frames->table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);
        // The wait outlasts the settling time, so a frame stored by mistake would already be in
        // the archive when refresh reads it.
        QTest::qWait(2500);  // longer than a typed frame takes to settle and be kept
        // refresh reads the archive again rather than waiting for the window to notice a change.
        frames->refresh();
        QCOMPARE(model->rowCount(), rows);
        QCOMPARE(copiesOf("C151200305F"), 1);
        QCOMPARE(copiesOf("C151201305F"), 1);
    }

    // Frames another program adds to the archive appear without a reload; a value outside its
    // plausible range is marked and says why; the headings carry the units.
    void tableFollowsTheArchiveAndMarksSuspectValues() {
        ScratchDirectory scratch;
        const quorix::ArchiveLocation location = ScratchArchive(scratch);
        std::string error;
        // This window gets an archive file of its own in the scratch directory, not the main
        // window's.
        const auto archive = quorix::FrameArchive::Open(location, error);
        QVERIFY2(archive, error.c_str());
        // archive is declared first, so it outlives the window built on it.
        quorix::FramesWindow frames(*archive);
        frames.show();
        QAbstractItemModel* model = frames.table()->model();
        QCOMPARE(model->rowCount(), 0);
        // kFirstValue is the RSSI column, the first of the decoded values. The column after it is
        // a temperature in °C.
        QCOMPARE(model->headerData(kFirstValue, Qt::Horizontal).toString(), QString("RSSI (V)"));
        QVERIFY(model->headerData(kFirstValue + 1, Qt::Horizontal).toString().endsWith("(°C)"));

        // A second connection to the same file stands for another program writing to the archive.
        const auto other = quorix::FrameArchive::Open(location, error);
        QVERIFY2(other, error.c_str());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // RSSI byte FF: 4.980 V, above what the receiver's output reaches.
        QVERIFY2(other->Add(std::vector{Entry(now, "FF")}, error), error.c_str());
        // The new row must appear within 5 s without a call to refresh.
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 5000);
        const QModelIndex rssi = model->index(0, kFirstValue);
        QCOMPARE(rssi.data().toString(), QString("4.980"));
        // The suspect value gets a background colour and a tooltip that says why.
        QVERIFY(rssi.data(Qt::BackgroundRole).isValid());
        QVERIFY2(rssi.data(Qt::ToolTipRole).toString().contains("plausible"),
                 qPrintable(rssi.data(Qt::ToolTipRole).toString()));
        QVERIFY2(other->Add(std::vector{Entry(now + 20'000, "5F")}, error), error.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, 5000);
        // Rows are listed newest first: the later frame, with RSSI byte 5F (1.855), is now row 0
        // and carries no mark.
        QCOMPARE(model->index(0, kFirstValue).data().toString(), QString("1.855"));
        QVERIFY(!model->index(0, kFirstValue).data(Qt::BackgroundRole).isValid());

        // Plotted, the suspect value bends neither the line nor the axis: it is marked apart,
        // at the axis's edge, and keeps its own value for its tooltip.
        Control<QListWidget>(&frames, "PlotChannels")->item(0)->setCheckState(Qt::Checked);
        // Of the two frames, only the plausible one is a point of the line.
        auto* plot = Control<QChartView>(&frames, "ChannelPlot");
        QTRY_COMPARE(PlottedLines(plot->chart()).size(), 1);
        QCOMPARE(PlottedLines(plot->chart())[0]->count(), 1);
        // Keeps the first scatter series found, the one holding the suspect point.
        QScatterSeries* suspect = nullptr;
        for (QAbstractSeries* series : plot->chart()->series()) {
            suspect = suspect ? suspect : qobject_cast<QScatterSeries*>(series);
        }
        QVERIFY(suspect != nullptr);
        QCOMPARE(suspect->count(), 1);
        // The suspect point is drawn at the value axis's maximum, which stays below 4.98, and its
        // real value is kept in the kTrueValues property for the tooltip.
        const auto* axis = qobject_cast<QValueAxis*>(suspect->attachedAxes().value(1));
        QVERIFY(axis->max() < 4.98);
        QCOMPARE(suspect->at(0).y(), axis->max());
        QCOMPARE(suspect->property(quorix::kTrueValues).toList().value(0).toDouble(), 4.98);
    }

    // Two passes three hours apart: the presets choose the last pass, the last seven days or
    // today; the plot breaks its line at the gap instead of joining the passes; its time ticks
    // name the span; it is saved as PNG and as SVG.
    void presetsPlotGapsAndSavedPlots() {
        ScratchDirectory scratch;
        const quorix::ArchiveLocation location = ScratchArchive(scratch);
        std::string error;
        const auto archive = quorix::FrameArchive::Open(location, error);
        QVERIFY2(archive, error.c_str());
        constexpr qint64 kHour = 3'600'000;
        // Two days back, rounded down to a whole minute. Both passes lie before today and within
        // the last seven days, so Today finds none of the ten frames and Week finds all of them.
        const qint64 start = (QDateTime::currentMSecsSinceEpoch() - 48 * kHour) / 60'000 * 60'000;
        std::vector<quorix::ArchiveEntry> entries;
        // Five frames 20 s apart in each pass, with the passes 3 h apart.
        for (const qint64 pass : {start, start + 3 * kHour}) {
            for (int i = 0; i < 5; ++i) {
                entries.push_back(Entry(pass + i * 20'000, "5F"));
            }
        }
        QVERIFY2(archive->Add(entries, error), error.c_str());
        quorix::FramesWindow frames(*archive);
        frames.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frames));
        QAbstractItemModel* model = frames.table()->model();
        using Period = quorix::FramesWindow::Period;
        const std::array<std::pair<Period, int>, 4> presets{
            {{Period::LastPass, 5}, {Period::Today, 0}, {Period::Week, 10}, {Period::All, 10}}};
        // LastPass keeps only the 5 frames of the later pass.
        for (const auto& [period, rows] : presets) {
            frames.choosePeriod(period);
            QCOMPARE(model->rowCount(), rows);
        }

        // The gap splits the channel into one line for each pass: two lines of 5 points, each
        // drawn with its points visible.
        Control<QListWidget>(&frames, "PlotChannels")->item(1)->setCheckState(Qt::Checked);
        auto* plot = Control<QChartView>(&frames, "ChannelPlot");
        QTRY_COMPARE(PlottedLines(plot->chart()).size(), 2);
        for (QLineSeries* line : PlottedLines(plot->chart())) {
            QCOMPARE(line->count(), 5);
            QVERIFY(line->pointsVisible());
        }

        // Span in ms to tick format: 5 s shows milliseconds, 2 min shows seconds, 3 h month, day
        // and time, 30 days dates, 700 days months.
        const std::array<std::pair<double, const char*>, 5> spans{{{5e3, "hh:mm:ss.zzz"},
                                                                   {120e3, "hh:mm:ss"},
                                                                   {3 * 3.6e6, "MM-dd hh:mm"},
                                                                   {30 * 86.4e6, "yyyy-MM-dd"},
                                                                   {700 * 86.4e6, "yyyy-MM"}}};
        for (const auto& [span, format] : spans) {
            QCOMPARE(quorix::TimeAxisFormat(span), QString(format));
        }
        const auto* time =
            qobject_cast<QDateTimeAxis*>(plot->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(time != nullptr);
        // The ten frames span just over 3 h, hence MM-dd hh:mm.
        QCOMPARE(time->format(), QString("MM-dd hh:mm"));
        // Zooming into a strip 2 pixels wide narrows the time range, and the format follows the
        // new span.
        plot->chart()->zoomIn(QRectF(plot->chart()->plotArea().topLeft(), QSizeF(2, 10)));
        QCOMPARE(time->format(), quorix::TimeAxisFormat(time->min().msecsTo(time->max())));
        QVERIFY(time->format() != QString("MM-dd hh:mm"));

        const QString png = scratch.path() + "/plot.png";
        const QString svg = scratch.path() + "/plot.svg";
        QCOMPARE(frames.savePlotTo(png), QString());
        QCOMPARE(frames.savePlotTo(svg), QString());
        // The PNG has the pixel size of the plot's view.
        QCOMPARE(QImage(png).size(), plot->size());
        QFile drawing(svg);
        QVERIFY(drawing.open(QIODevice::ReadOnly));
        QVERIFY(drawing.readAll().contains("<svg"));
        QVERIFY(!frames.savePlotTo(scratch.path() + "/no-such-folder/plot.png").isEmpty());
    }

    // A log of two passes imported at once: every frame came in at one instant, but by the
    // beacon's own time (the default) the passes lie apart, the table shows that time, and the
    // plot draws two stretches; by the received time they fall together.
    void framesArePlacedByTheBeaconsOwnTime() {
        ScratchDirectory scratch;
        const quorix::ArchiveLocation location = ScratchArchive(scratch);
        std::string error;
        const auto archive = quorix::FrameArchive::Open(location, error);
        QVERIFY2(archive, error.c_str());
        constexpr qint64 kHour = 3'600'000;
        // The import instant rounded to a whole second. Every frame gets this same receivedUtcMs.
        const qint64 imported = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
        // The first pass 30 h before the import, the second 5 h after the first.
        const qint64 firstPass = imported - 30 * kHour;
        std::vector<quorix::ArchiveEntry> entries;
        std::vector<qint64> stamps;
        for (const qint64 pass : {firstPass, firstPass + 5 * kHour}) {
            for (int i = 0; i < 4; ++i) {
                stamps.push_back(pass + i * 20'000);
                entries.push_back(Entry(stamps.back(), "5F"));
                entries.back().receivedUtcMs = imported;
            }
        }
        QVERIFY2(archive->Add(entries, error), error.c_str());
        QSqlDatabase db = archive->database();
        QSqlQuery query(db);
        // The column is added only where the archive lacks it. The updates then match ids 1 to 8
        // to the entries in the order they were added.
        if (!db.record("frames").contains("beacon_time_utc_ms")) {
            QVERIFY(query.exec("ALTER TABLE frames ADD COLUMN beacon_time_utc_ms BIGINT"));
        }
        // The stamps as the archive resolves them: each frame's own instant, in the order kept.
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            query.prepare("UPDATE frames SET beacon_time_utc_ms = :time WHERE id = :id");
            query.bindValue(":time", stamps[i]);
            query.bindValue(":id", static_cast<qint64>(i + 1));
            QVERIFY(query.exec());
        }

        quorix::FramesWindow frames(*archive);
        frames.show();
        QAbstractItemModel* model = frames.table()->model();
        // Beacon time is the default basis, and its column is shown.
        QCOMPARE(Control<QComboBox>(&frames, "TimeBasis")->currentText(), QString("Beacon time"));
        QVERIFY(!frames.table()->isColumnHidden(kBeaconTime));
        QStringList beaconTimes;
        for (int row = 0; row < model->rowCount(); ++row) {
            beaconTimes << model->index(row, kBeaconTime).data().toString();
        }
        QVERIFY(beaconTimes.contains(
            QDateTime::fromMSecsSinceEpoch(firstPass, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss")));
        // LastPass chooses the 4 frames of the later pass by their beacon times, though all eight
        // share one received time.
        frames.choosePeriod(quorix::FramesWindow::Period::LastPass);
        QCOMPARE(model->rowCount(), 4);

        frames.choosePeriod(quorix::FramesWindow::Period::All);
        Control<QListWidget>(&frames, "PlotChannels")->item(1)->setCheckState(Qt::Checked);
        auto* plot = Control<QChartView>(&frames, "ChannelPlot");
        QTRY_COMPARE(PlottedLines(plot->chart()).size(), 2);
        // The first point lies at the first pass's beacon time.
        QCOMPARE(PlottedLines(plot->chart())[0]->at(0).x(), double(firstPass));

        // Changing the basis builds a new chart, so the old pointer tells when it has arrived. By
        // received time all eight frames stand at one instant: one line starting at imported.
        const QChart* byBeacon = plot->chart();
        Control<QComboBox>(&frames, "TimeBasis")->setCurrentText("Received time");
        QTRY_VERIFY(plot->chart() != byBeacon);
        QCOMPARE(PlottedLines(plot->chart()).size(), 1);
        QCOMPARE(PlottedLines(plot->chart())[0]->at(0).x(), double(imported));
    }

    // The archive's file deleted, or replaced by an older copy, while the window runs: a frame
    // typed after goes to the file where the user finds the archive, and the list shows it.
    void archiveDeletedOrReplacedIsFoundAgain_data() {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced by an older copy") << true;
    }
    void archiveDeletedOrReplacedIsFoundAgain() {
        QFETCH(bool, replaced);
        ScratchDirectory scratch;
        // DefaultArchive lies under XDG_DATA_HOME, which main points at a temporary folder.
        const QString archive = QString::fromStdString(quorix::DefaultArchive().path);
        TypeAndPrint({"A011230455F", "00595A80FF0000FF", "80FFD3D4"});
        const QString copy = scratch.path() + "/older.sqlite";
        // The copy holds the first frame only. It is either left out, so the file is simply
        // deleted, or put back as the older archive.
        QVERIFY(QFile::copy(archive, copy));
        QVERIFY(QFile::remove(archive));
        if (replaced) {
            QVERIFY(QFile::copy(copy, archive));
        }
        // The second frame, typed after the deletion or replacement, must reach the file at the
        // archive's path.
        TypeAndPrint({"B011230455F", "00595A80FF0000FF", "80FFD3D4"});
        form_->findChild<QAction*>(QStringLiteral("MenuFrames"))->trigger();
        QAbstractItemModel* model =
            qobject_cast<quorix::FramesWindow*>(form_->framesWindow())->table()->model();
        QStringList listed;
        for (int row = 0; row < model->rowCount(); ++row) {
            listed << model->index(row, kQuo2).data().toString();
        }
        form_.reset();  // what the window kept is in the file once it is closed

        std::string error;
        // The default location opened again for reading only, after the main window and its
        // connection are gone.
        const auto reopened = quorix::FrameArchive::Open(quorix::DefaultArchive(), error,
                                                         quorix::FrameArchive::Access::Read);
        QVERIFY2(reopened != nullptr, error.c_str());
        QStringList kept;
        QVERIFY(reopened->ForEach(
            {},
            [&](const quorix::StoredFrame& f) {
                kept << QString::fromStdString(f.frame[quorix::BeaconLine::Quo2].text);
            },
            error));
        QVERIFY2(kept.contains("B011230455F"), qPrintable(kept.join(' ')));
        listed.sort();
        kept.sort();
        // The window's list and the file's contents, each sorted, must hold the same QUO2 lines.
        QCOMPARE(listed, kept);
    }

  private:
    // An archive location with only a path set: an SQLite file in the scratch directory.
    static quorix::ArchiveLocation ScratchArchive(const ScratchDirectory& scratch) {
        quorix::ArchiveLocation location;
        location.path = (scratch.path() + "/frames.sqlite").toStdString();
        return location;
    }

    // A frame received at a time, its stamp the same instant in JST, with an RSSI byte.
    static quorix::ArchiveEntry Entry(qint64 receivedUtcMs, const char* rssi) {
        // QUO2 is the month in hex, then ddhhmmss of the JST time, then the RSSI byte. Month 10,
        // day 01, 12:30:45 with 5F gives A011230455F.
        const QDateTime jst =
            QDateTime::fromMSecsSinceEpoch(receivedUtcMs, Qt::UTC).addSecs(9 * 3600);
        const std::string lines[] = {
            QString::number(jst.date().month(), 16).toUpper().toStdString() +
                jst.toString("ddhhmmss").toStdString() + rssi,
            "5152535455565758", "C5C4D3E8"};  // about 20 degC, 7.7 V, 5 V and 5.5 V
        quorix::ArchiveEntry entry;
        entry.receivedUtcMs = receivedUtcMs;
        entry.origin.kind = quorix::FrameSource::Log;
        for (std::size_t k = 0; k < quorix::kBeaconLineCount; ++k) {
            // Each line is present, with its text and its character count.
            entry.frame.lines[k] = {true, lines[k], lines[k].size(), false};
        }
        return entry;
    }

    // Each box is cleared before typing, so the new line never joins an old one, and then Print is
    // clicked.
    void TypeAndPrint(const std::array<const char*, 3>& lines) {
        for (int k = 0; k < 3; ++k) {
            QLineEdit* box = Box(form_.get(), QString("Text1(%1)").arg(k));
            box->clear();
            QTest::keyClicks(box, lines[static_cast<std::size_t>(k)]);
        }
        QTest::mouseClick(Control<QPushButton>(form_.get(), "Print"), Qt::LeftButton);
    }

  private slots:
    // Every channel ticked while the plot cannot be read yet (the table locked by another
    // connection): the window answers each tick at once, and plots all of them, filtered, once
    // the table can be read.
    void channelsArePlottedOffTheWindowsThread() {
        // Skipped where the PostgreSQL server programs are not installed.
        if (!quorix::test_files::PostgresServer::ServerPrograms()) {
            QSKIP("PostgreSQL is not installed");
        }
        // A server of the tests' own. If it did not start, its log is the failure message.
        quorix::test_files::PostgresServer server;
        QVERIFY2(server.running(), server.log().c_str());
        std::string error;
        const std::optional<quorix::ArchiveLocation> location =
            quorix::ArchiveLocationOf(server.Url(), error);
        QVERIFY2(location, error.c_str());
        std::unique_ptr<quorix::FrameArchive> archive =
            quorix::FrameArchive::Open(*location, error);
        QVERIFY2(archive, error.c_str());
        std::vector<quorix::ArchiveEntry> entries(5);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // Five frames 1 s apart, three typed and two from a log, so the typed filter later
            // leaves 3 points in each line.
            entries[i].receivedUtcMs = 1'780'000'000'000 + static_cast<qint64>(i) * 1000;
            entries[i].origin.kind = i < 3 ? quorix::FrameSource::Typed : quorix::FrameSource::Log;
            const std::string lines[] = {"A011230" + std::to_string(i) + "55F", "5152535455565758",
                                         "C5C4D3E8"};
            for (std::size_t k = 0; k < quorix::kBeaconLineCount; ++k) {
                entries[i].frame.lines[k] = {true, lines[k], lines[k].size(), false};
            }
        }
        QVERIFY2(archive->Add(entries, error), error.c_str());
        quorix::FramesWindow frames(*archive);
        frames.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frames));

        std::atomic<bool> locked{false};
        std::atomic<bool> release{false};
        std::atomic<bool> released{false};
        // Holds the lock until released, or for a while in any case: a window that read the
        // plot itself is then found out instead of hanging the test.
        std::thread locker([&] {
            std::string openError;
            const auto holder = quorix::FrameArchive::Open(*location, openError);
            QSqlDatabase db = holder->database();
            db.transaction();
            // ACCESS EXCLUSIVE blocks even reads of frames from every other connection until the
            // transaction commits.
            QSqlQuery(db).exec("LOCK TABLE frames IN ACCESS EXCLUSIVE MODE");
            locked = true;
            for (int wait = 0; wait < 300 && !release; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            released = true;
            db.commit();
        });
        // On every way out of the test, failed checks included, the guard releases the lock and
        // joins the thread, since destroying a thread that can still be joined would end the
        // program.
        const auto releaseLock = qScopeGuard([&] {
            release = true;
            locker.join();
        });
        // The channels are ticked only once the lock is held.
        QTRY_VERIFY(locked);
        auto* channels = Control<QListWidget>(&frames, "PlotChannels");
        for (int v = 0; v < channels->count(); ++v) {
            channels->item(v)->setCheckState(Qt::Checked);
        }
        // A window that read the plot on its own thread would have blocked until the locker gave
        // up after 30 s, and released would then be true.
        QVERIFY2(!released, "the window waited for the plot");
        release = true;

        auto* plot = Control<QChartView>(&frames, "ChannelPlot");
        // Once the lock is gone, every channel is plotted with all 5 points. The typed filter then
        // cuts each line to 3.
        QTRY_COMPARE(PlottedLines(plot->chart()).size(), channels->count());
        for (QLineSeries* series : PlottedLines(plot->chart())) {
            QCOMPARE(series->count(), 5);
        }
        Control<QComboBox>(&frames, "SourceFilter")->setCurrentText("typed");
        QTRY_COMPARE(PlottedLines(plot->chart()).value(0)->count(), 3);
        QCOMPARE(PlottedLines(plot->chart()).size(), channels->count());
    }
};

#ifdef QUORIX_HAS_RECEIVER
// The receiver plays a recording through, or takes UDP datagrams, and each frame it decides
// fills the main window; the list shows a frame again.
class ReceiverWindowTest : public MainWindowFixture {
    Q_OBJECT
  private slots:
    // Qt Multimedia finds its audio server once, at its first use: the tests' own from the start.
    void initTestCase() {
        // Started before anything uses audio. PULSE_SERVER points the clients at it only if it
        // runs, and the sound-input test checks that it runs.
        pulse_ = std::make_unique<quorix::test_files::PulseServer>();
        if (pulse_->running()) {
            qputenv("PULSE_SERVER", QByteArray::fromStdString(pulse_->Address()));
        }
    }
    void cleanupTestCase() { pulse_.reset(); }

    // A row of the session log gives a value only where its digits came, and marks one that
    // lies outside its plausible range, with the reasons among the problems.
    void frameRowsShowOnlyWhatWasReceived() {
        // A null line is marked absent. characters counts the text that was received.
        const auto frameOf = [](const std::array<const char*, 3>& lines) {
            quorix::BeaconFrame frame;
            for (std::size_t k = 0; k < lines.size(); ++k) {
                frame.lines[k].present = lines[k] != nullptr;
                frame.lines[k].text = lines[k] != nullptr ? lines[k] : "";
                frame.lines[k].characters = frame.lines[k].text.size();
            }
            return frame;
        };
        struct Case {
            std::array<const char*, 3> lines;
            const char* shown;
            const char* problem;
        };
        // A battery temperature outside its range, a QUO3 cut off after four digits, and a missing
        // QUO4, each with its text in the row and its reason among the problems.
        const std::array<Case, 3> cases{{
            {{"A011230455F", "7C7B7F7D81807A3C", "80FFD3D4"},
             "Temp Battery 70.811 \u00b0C (implausible)",
             "outside -20..50 degC"},
            {{"A011230455F", "7C7B", "80FFD3D4"},
             "Temp Battery not received",
             "temp_battery not received"},
            {{"A011230455F", "7C7B7F7D81807A3C", nullptr},
             "Prim. Battery not received",
             "QUO4: missing"},
        }};
        for (const Case& c : cases) {
            const quorix::FrameRow row = quorix::MakeFrameRow(frameOf(c.lines), 0);
            QVERIFY2(row.text.contains(QString::fromUtf8(c.shown)), qPrintable(row.text));
            QVERIFY2(row.problems.contains(c.problem), qPrintable(row.problems));
        }
    }

    // The Station dialog says what is wrong before it saves; once the settings are right, the
    // frames the receiver hears go to the station's server, and the window says so.
    void stationSettingsCheckedAndHeardFramesForwarded() {
        QTemporaryDir dir;
        quorix::test_files::SidsServer server(dir.path().toStdString() + "/server");
        QVERIFY(server.running());
        bool saidWhatIsWrong = false;
        // The Station dialog is modal, so these steps are queued to run inside its event loop once
        // the action below opens it. With no modal dialog, nothing is set, and saidWhatIsWrong
        // stays false.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;  // said below: nothing was checked
            }
            Box(dialog, "Callsign")->setText("DL1 ABC");
            Box(dialog, "Position")->setText("JO62qm");
            Box(dialog, "Norad")->setText("99999");
            Control<QPlainTextEdit>(dialog, "Servers")
                ->setPlainText(QString::fromStdString(server.Url()));
            Control<QCheckBox>(dialog, "Enabled")->setChecked(true);
            // This first accept, with a callsign holding a space, is refused: the dialog stays
            // open and its Problems label says why. The second accept, after the space is removed,
            // saves.
            dialog->accept();
            saidWhatIsWrong =
                Control<QLabel>(dialog, "Problems")->text().contains("'DL1 ABC' holds a space");
            Box(dialog, "Callsign")->setText("DL1ABC");
            dialog->accept();
        });
        form_->findChild<QAction*>(QStringLiteral("MenuStation"))->trigger();
        QVERIFY(saidWhatIsWrong);
        const quorix::StationSettings saved = quorix::LoadStationSettings();
        QCOMPARE(saved.callsign, std::string("DL1ABC"));
        QCOMPARE(saved.servers, std::vector<std::string>{server.Url()});

        const QString path = dir.path() + "/pass.wav";
        quorix::dsp::CwRecipe recipe;
        recipe.text = kFirst;
        recipe.snrDb = 10;
        QVERIFY(WriteRecording(quorix::dsp::GenerateCw(recipe), path));
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(0);
        Control<QLineEdit>(receiver, "Recording")->setText(path);
        Control<QComboBox>(receiver, "Speed")->setCurrentIndex(2);
        QTest::mouseClick(Control<QPushButton>(receiver, "StartStop"), Qt::LeftButton);
        // Up to 2 minutes for the one frame of the recording.
        QTRY_COMPARE_WITH_TIMEOUT(Control<QListWidget>(receiver, "Frames")->count(), 1, 120000);
        auto* status = Control<QLabel>(receiver, "OutboxStatus");
        // The status and the server's record are polled together until the frame has been answered
        // with 201 Created and includes the position.
        QTRY_VERIFY2_WITH_TIMEOUT(
            status->text().startsWith("0 frames wait to be forwarded; last answer: HTTP 201 "
                                      "Created") &&
                server.received().find("longLat") != std::string::npos,
            qPrintable(status->text() + "\n" + QString::fromStdString(server.received())), 20000);
        const std::string received = server.received();
        QVERIFY(received.find("\"source\": \"DL1ABC\"") != std::string::npos);
        QVERIFY(received.find("\"latitude\": \"52.521N\"") != std::string::npos);
        receiver->stop();
        // Settings persist in the config folder that later tests share, so forwarding is turned
        // off again.
        quorix::StationSettings off = saved;
        off.enabled = false;
        quorix::SaveStationSettings(off);
    }

    void recordingPlayedThroughFillsTheMainWindow() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/pass.wav";
        quorix::dsp::CwRecipe recipe;
        recipe.text = std::string(kFirst) + " " + kSecond;
        recipe.snrDb = 10;
        const auto recording = quorix::dsp::GenerateCw(recipe);
        QVERIFY(WriteRecording(recording, path));
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(0);
        Control<QLineEdit>(receiver, "Recording")->setText(path);
        Control<QComboBox>(receiver, "Speed")->setCurrentIndex(2);
        QTest::mouseClick(Control<QPushButton>(receiver, "StartStop"), Qt::LeftButton);
        auto* frames = Control<QListWidget>(receiver, "Frames");
        QTRY_COMPARE_WITH_TIMEOUT(frames->count(), 2, 120000);
        // The main window shows the later of the two frames.
        QCOMPARE(Box(form_.get(), "Text1(0)")->text(), QString("B0212304510"));
        QVERIFY(Control<QLabel>(receiver, "Lock")->text().contains(" Hz at 20 WPM"));
        QVERIFY(
            Control<QPlainTextEdit>(receiver, "Words")->toPlainText().contains("7CE4B2EAA94D86F8"));

        // A click on the first row of the list shows that frame in the main window again.
        QTest::mouseClick(frames->viewport(), Qt::LeftButton, {},
                          frames->visualItemRect(frames->item(0)).center());
        QCOMPARE(Box(form_.get(), "Text1(0)")->text(), QString("A011230455F"));
        QCOMPARE(Box(form_.get(), "Text3(2)")->text(), QString("1.855"));
    }

    void udpDatagramsAreHeardAndAPortInUseRefused() {
        QUdpSocket sender;
        // The sender's own port is taken, so listening there must fail and be said.
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(1);
        Control<QSpinBox>(receiver, "Port")->setValue(sender.localPort());
        QVERIFY(!receiver->start());
        QVERIFY(Control<QLabel>(receiver, "ReceiverStatus")
                    ->text()
                    .startsWith("Cannot listen on UDP port"));

        // A free port, found by binding to port 0 and closing again.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        const quint16 port = probe.localPort();
        probe.close();
        Control<QSpinBox>(receiver, "Port")->setValue(port);
        QVERIFY(receiver->start());
        quorix::dsp::CwRecipe recipe;
        recipe.text = kFirst;
        recipe.snrDb = 10;
        recipe.sampleRate = 48000;
        const auto recording = quorix::dsp::GenerateCw(recipe);
        QByteArray bytes;
        // Samples scaled to 16-bit PCM, low byte first.
        for (const float sample : recording.samples) {
            const auto value = static_cast<qint16>(std::lround(sample * 32767));
            bytes.append(static_cast<char>(value & 0xFF))
                .append(static_cast<char>((value >> 8) & 0xFF));
        }
        constexpr int kDatagram = 1920;  // 20 ms
        for (qsizetype at = 0; at < bytes.size(); at += kDatagram) {
            sender.writeDatagram(bytes.mid(at, kDatagram), QHostAddress::LocalHost, port);
            // A 5 ms pause after every 25 datagrams, half a second of audio.
            if ((at / kDatagram) % 25 == 0) {
                QTest::qWait(5);
            }
        }
        // Once the stream stops the meters say so, not its last level.
        QTRY_COMPARE(Control<QProgressBar>(receiver, "Level")->format(), QString("no signal"));
        QCOMPARE(Control<QLabel>(receiver, "Snr")->text(), QString("SNR: no signal"));
        receiver->stop();  // what was heard is decided
        auto* frames = Control<QListWidget>(receiver, "Frames");
        QCOMPARE(frames->count(), 1);
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("00595A80FF0000FF"));
    }

    // Two beacons on the air: the recording's traces show on the waterfall, a click on the
    // weaker one retunes the decoder to it, and its frame is the one listed, with its times.
    // Paused and resumed on the way; once the recording ends the meters read "no signal".
    void aClickOnAnotherTraceRetunes() {
        // Two signals mixed together: the weaker at 700 Hz and 8 dB, the stronger at 1450 Hz and
        // 14 dB, each with its own seed.
        quorix::dsp::CwRecipe weaker;
        weaker.text = kFirst;
        weaker.toneHz = 700;
        weaker.snrDb = 8;
        quorix::dsp::CwRecipe stronger = weaker;
        stronger.text = kSecond;
        stronger.toneHz = 1450;
        stronger.snrDb = 14;
        stronger.seed = 2;
        QTemporaryDir dir;
        const QString path = dir.path() + "/two.wav";
        QVERIFY(WriteRecording(
            quorix::dsp::Mixed(quorix::dsp::GenerateCw(weaker), quorix::dsp::GenerateCw(stronger)),
            path));
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(0);
        Control<QLineEdit>(receiver, "Recording")->setText(path);
        Control<QComboBox>(receiver, "Speed")->setCurrentIndex(2);
        QTest::mouseClick(Control<QPushButton>(receiver, "StartStop"), Qt::LeftButton);
        auto* seek = Control<QSlider>(receiver, "Seek");
        // Playback has to reach 4 on the seek slider before it is paused.
        QTRY_VERIFY_WITH_TIMEOUT(seek->value() >= 4, 30000);
        auto* pause = Control<QPushButton>(receiver, "Pause");
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->text(), QString("Resume"));
        QVERIFY(Control<QLabel>(receiver, "Position")->text().contains(" / 0:"));

        auto* waterfall = Control<quorix::WaterfallView>(receiver, "Waterfall");
        const QImage shown = waterfall->grab().toImage();
        // The upper half of the waterfall's area, taken as the recent rows.
        const QRect recent = waterfall->waterfallRect().adjusted(0, 0, 0, -waterfall->height() / 2);
        // The brightest grey in five pixel columns around hz, skipping the top 8 rows of that
        // area.
        const auto brightest = [&](double hz) {
            int most = 0;
            for (int y = recent.top() + 8; y < recent.bottom(); ++y) {
                for (int dx = -2; dx <= 2; ++dx) {
                    most = std::max(most, qGray(shown.pixel(waterfall->xForHz(hz) + dx, y)));
                }
            }
            return most;
        };
        // No tone lies at 2500 Hz, so it gives the noise floor. Each tone must be more than 40
        // grey levels brighter.
        const int noise = brightest(2500);
        QVERIFY2(brightest(700) > noise + 40,
                 qPrintable(QString("%1 over %2").arg(brightest(700)).arg(noise)));
        QVERIFY(brightest(1450) > noise + 40);

        // The click on the 700 Hz trace must retune the decoder to within 10 Hz of it.
        QTest::mouseClick(waterfall, Qt::LeftButton, {},
                          QPoint(waterfall->xForHz(700), recent.top() + 20));
        QVERIFY(std::abs(Control<QSpinBox>(receiver, "Tone")->value() - 700) <= 10);
        QTest::mouseClick(pause, Qt::LeftButton);
        auto* status = Control<QLabel>(receiver, "ReceiverStatus");
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("The recording has ended"), 120000);
        auto* frames = Control<QListWidget>(receiver, "Frames");
        QCOMPARE(frames->count(), 1);
        QVERIFY2(frames->item(0)->text().contains(" UTC   beacon Oct, 01 12:30:45   RSSI 1.855 V"),
                 qPrintable(frames->item(0)->text()));
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("00595A80FF0000FF"));
        QVERIFY(Control<QLabel>(receiver, "Lock")->text().contains("locked on 7"));
        QCOMPARE(Control<QProgressBar>(receiver, "Level")->format(), QString("no signal"));
        // Position reads as played / total, and equal halves mean it played to the end.
        const QStringList position = Control<QLabel>(receiver, "Position")->text().split(" / ");
        QCOMPARE(position.value(0), position.value(1));  // played to its end
    }

    // A recording's path is checked before anything starts, and said in words; the meters
    // read no level while nothing is heard.
    void anEmptyOrMissingRecordingIsRefusedInWords() {
        quorix::ReceiverWindow* receiver = OpenReceiver();
        QCOMPARE(Control<QProgressBar>(receiver, "Level")->format(), QString("no signal"));
        QCOMPARE(Control<QLabel>(receiver, "Lock")->text(), QString("not listening"));
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(0);
        auto* status = Control<QLabel>(receiver, "ReceiverStatus");
        const std::pair<QString, QString> cases[] = {
            {"", "Choose a recording first: its path is empty"},
            {"  ", "Choose a recording first: its path is empty"},
            {"/no/such/pass.wav",
             "There is no recording at /no/such/pass.wav: no such file or folder"},
        };
        for (const auto& [path, said] : cases) {
            Control<QLineEdit>(receiver, "Recording")->setText(path);
            QVERIFY(!receiver->start());
            QCOMPARE(status->text(), said);
            QCOMPARE(Control<QPushButton>(receiver, "StartStop")->text(), QString("Start"));
        }
    }

    // A named pipe waits for its writer off the window's thread: the window answers meanwhile,
    // "Stop" ends the wait, and once written the pipe plays as a recording does.
    void namedPipeIsWaitedForWhileTheWindowAnswers() {
        QTemporaryDir dir;
        const QString wav = dir.path() + "/pass.wav";
        quorix::dsp::CwRecipe recipe;
        recipe.text = kFirst;
        recipe.snrDb = 10;
        QVERIFY(WriteRecording(quorix::dsp::GenerateCw(recipe), wav));
        const QString pipe = dir.path() + "/pass.fifo";
        // A FIFO readable and writable by the owner only.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        std::atomic<bool> release{false};
        std::atomic<bool> writing{false};
        // Writes once released, or after a while in any case: a window that waited for the pipe
        // itself is then found out instead of hanging the test.
        std::thread writer([&] {
            for (int wait = 0; wait < 300 && !release; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            writing = true;
            QFile in(wav);
            QFile out(pipe);
            if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) {
                out.write(in.readAll());
            }
        });
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(0);
        Control<QLineEdit>(receiver, "Recording")->setText(pipe);
        Control<QComboBox>(receiver, "Speed")->setCurrentIndex(2);
        auto* startStop = Control<QPushButton>(receiver, "StartStop");
        const auto releaseWriter = qScopeGuard([&] {
            release = true;
            writer.join();
        });
        // Start must return before any writer exists. Opening a FIFO for reading blocks until a
        // writer opens it, so the window must not open it on its own thread.
        QTest::mouseClick(startStop, Qt::LeftButton);
        QVERIFY2(!writing, "the window waited for the pipe's writer");
        QCOMPARE(startStop->text(), QString("Stop"));
        // Stop ends the wait and the button reads Start again.
        QTest::mouseClick(startStop, Qt::LeftButton);
        QCOMPARE(startStop->text(), QString("Start"));

        // Started again, and only then is the writer released, so the pipe is played like a file.
        QTest::mouseClick(startStop, Qt::LeftButton);
        release = true;
        auto* frames = Control<QListWidget>(receiver, "Frames");
        QTRY_COMPARE_WITH_TIMEOUT(frames->count(), 1, 120000);
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("00595A80FF0000FF"));
    }

    // A stream that never ends is copied only up to its bound, then refused.
    void endlessDeviceIsRefusedAtItsBound() {
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(0);
        Control<QLineEdit>(receiver, "Recording")->setText("/dev/zero");
        auto* startStop = Control<QPushButton>(receiver, "StartStop");
        QTest::mouseClick(startStop, Qt::LeftButton);
        auto* status = Control<QLabel>(receiver, "ReceiverStatus");
        QVERIFY(status->text().startsWith("Opening /dev/zero"));
        // /dev/zero never ends. Copying stops at 256 MiB, and the status says so.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("goes on beyond 256 MiB"), 120000);
        QVERIFY(status->text().startsWith("Cannot play /dev/zero: "));
        QCOMPARE(startStop->text(), QString("Start"));
    }

    // A sender far faster than real time: what cannot be decoded in time is dropped and said,
    // and the window's memory stays bounded meanwhile.
    void udpFloodIsDroppedAndSaidWithMemoryBounded() {
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
        const quint16 port = probe.localPort();
        probe.close();
        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(1);
        Control<QSpinBox>(receiver, "Port")->setValue(port);
        QVERIFY(receiver->start());
        const qint64 before = ResidentBytes();
        std::atomic<bool> sent{false};
        // Twenty minutes of audio at 200 times real time: one second's datagrams, then a breath.
        std::thread sender([&] {
            QUdpSocket socket;
            const QByteArray datagram(1920, '\x10');  // 20 ms at 48 kHz
            for (int second = 0; second < 20 * 60; ++second) {
                for (int d = 0; d < 50; ++d) {
                    socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sent = true;
        });
        // Resident size is sampled every 20 ms while the sender runs, keeping the largest.
        qint64 most = before;
        while (!sent) {
            QTest::qWait(20);
            most = std::max(most, ResidentBytes());
        }
        sender.join();
        auto* status = Control<QLabel>(receiver, "ReceiverStatus");
        QVERIFY2(status->text().contains("s of audio dropped: it came faster than it could be "
                                         "decoded"),
                 qPrintable(status->text()));
        // AddressSanitizer keeps freed memory in quarantine: resident size says nothing there.
        if (!kUnderAddressSanitizer) {
            // At most 64 MiB above the size before the flood.
            constexpr qint64 kMostGrowth = 64 << 20;
            QVERIFY2(most - before < kMostGrowth,
                     qPrintable(QString("grew by %1 MiB").arg((most - before) >> 20)));
        }
        receiver->stop();
    }

    // Two frames played into the audio server show one by one while it plays, each in the main
    // window; then the device vanishes: the receiver says so and stops, and what it decided stays.
    void soundInputHeardUntilTheDeviceVanishes() {
        if (!quorix::test_files::PulseServer::Installed()) {
            QSKIP("PulseAudio is not installed");
        }
        QVERIFY2(pulse_->running(), pulse_->log().c_str());
        QTemporaryDir dir;
        const QString path = dir.path() + "/pass.wav";
        quorix::dsp::CwRecipe recipe;
        recipe.text = std::string(kFirst) + " " + kSecond;
        recipe.wpm = 30;
        recipe.snrDb = 10;
        recipe.leadSeconds = 3;  // noise past the end, as the radio goes on hissing
        recipe.sampleRate = 48000;
        const auto recording = quorix::dsp::GenerateCw(recipe);
        QVERIFY(WriteRecording(recording, path));

        quorix::ReceiverWindow* receiver = OpenReceiver();
        Control<QComboBox>(receiver, "Input")->setCurrentIndex(2);
        auto* device = Control<QComboBox>(receiver, "Device");
        // The remapped source appears under its description once the devices of the tests' own
        // server are listed.
        QTRY_VERIFY(device->findText(quorix::test_files::PulseServer::kSourceDescription) >= 0);
        device->setCurrentIndex(
            device->findText(quorix::test_files::PulseServer::kSourceDescription));
        QVERIFY(receiver->start());
        QProcess player;
        // paplay plays into the null sink, whose monitor feeds the source the receiver records.
        player.start("paplay",
                     {"--server=" + QString::fromStdString(pulse_->Address()),
                      "--device=" + QString(quorix::test_files::PulseServer::kSink), path});
        auto* frames = Control<QListWidget>(receiver, "Frames");
        // The recording's length in whole seconds bounds each wait.
        const int seconds = static_cast<int>(recording.samples.size() / recording.sampleRate);
        QTRY_COMPARE_WITH_TIMEOUT(frames->count(), 1, seconds * 1000);
        QCOMPARE(player.state(), QProcess::Running);  // heard live, not at the end
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("00595A80FF0000FF"));
        QTRY_COMPARE_WITH_TIMEOUT(frames->count(), 2, seconds * 1000);
        QCOMPARE(Box(form_.get(), "Text1(0)")->text(), QString("B0212304510"));
        QCOMPARE(Box(form_.get(), "Text1(1)")->text(), QString("7CE4B2EAA94D86F8"));
        QCOMPARE(Box(form_.get(), "Text1(2)")->text(), QString("80FFD3D4"));
        QVERIFY(player.state() == QProcess::NotRunning || player.waitForFinished(seconds * 1000));
        QCOMPARE(player.exitCode(), 0);

        // Unloading the remap module removes the source, as an unplugged device does.
        QVERIFY(pulse_->RemoveSource());
        auto* status = Control<QLabel>(receiver, "ReceiverStatus");
        QTRY_VERIFY(status->text().startsWith("The sound input Beacon receiver is gone"));
        QCOMPARE(frames->count(), 2);  // what was decided stays
        QCOMPARE(Control<QPushButton>(receiver, "StartStop")->text(), QString("Start"));
    }

  private:
    // Two frames as sent on air, each QUO line heading its digits. kSecond's QUO2 is B0212304510.
    static constexpr const char* kFirst = "QUO2 A011230455F QUO3 00595A80FF0000FF QUO4 80FFD3D4";
    static constexpr const char* kSecond = "QUO2 B0212304510 QUO3 7CE4B2EAA94D86F8 QUO4 80FFD3D4";

    // The memory the program holds now.
    static qint64 ResidentBytes() {
        // The second field of /proc/self/statm is the resident page count, multiplied here by the
        // page size. Gives 0 if the file cannot be read.
        QFile statm("/proc/self/statm");
        if (!statm.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
    }

    static bool WriteRecording(const quorix::dsp::CwRecording& recording, const QString& path) {
        return quorix::dsp::WriteAudioFile(path.toStdString(), recording.samples,
                                           recording.sampleRate);
    }

    // Opened from the menu and reached through receiverWindow. qFatal ends the run if it is
    // missing or never exposed.
    quorix::ReceiverWindow* OpenReceiver() {
        form_->findChild<QAction*>(QStringLiteral("MenuReceiver"))->trigger();
        auto* receiver = qobject_cast<quorix::ReceiverWindow*>(form_->receiverWindow());
        if (receiver == nullptr || !QTest::qWaitForWindowExposed(receiver)) {
            qFatal("the receiver window did not open");
        }
        return receiver;
    }

    std::unique_ptr<quorix::test_files::PulseServer> pulse_;
};
#endif

int main(int argc, char* argv[]) {
    // The windows keep frames in the user's archive: here one of the tests' own.
    QTemporaryDir data;
    // Set before QApplication is built. The archive and the station settings written by the
    // receiver tests go into the temporary folder instead of the user's.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", data.path().toUtf8());
    QApplication application(argc, argv);
    int status = 0;
    {
        FramesWindowTest test;
        // Each class runs with the same arguments, and its test object is destroyed before the
        // next one starts. The or-ed result is non-zero if any class failed.
        status |= QTest::qExec(&test, argc, argv);
    }
#ifdef QUORIX_HAS_RECEIVER
    {
        ReceiverWindowTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
#endif
    {
        MainWindowTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        AboutWindowTest test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "ui_tests.moc"
