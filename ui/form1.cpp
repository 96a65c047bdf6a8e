/*
 * Builds the main window's fixed twip layout from tables of rows and columns, then keeps it in
 * step with the beacon lines. Each edit in the three input boxes copies all three lines into
 * view_, decodes them with the system's number separators, shows the result and hands the lines to
 * the TypedFrameKeeper. The archive, the separators and the plugin's window factory are each made
 * on first use and kept, and a failed archive open is tried again next time. The frames and
 * receiver windows receive a FrameShower that sends a chosen frame back through showFrame, which
 * fills the boxes and blanks the values of lines absent from that frame.
 */
#include "form1.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include "beacon_decoder.h"
#include "beacon_line_edit.h"
#include "form2.h"
#include "frame_archive.h"
#include "report_writer.h"
#include "station_dialog.h"
#include "system_separators.h"
#include "twips.h"
#include "typed_frame_keeper.h"
#include "window_factory.h"
#include "window_style.h"

namespace quorix {
namespace {

// Sizes are in twips, turned into pixels by Pixels and TwipsRect; label and box rows share one
// pitch.
constexpr int kClientWidth = 6135;
constexpr int kClientHeight = 6570;
constexpr int kLabelHeight = 255;
constexpr int kBoxHeight = 285;
constexpr int kRowPitch = 360;
constexpr Colour kStatusTextColour = 0x00404040;

// Per beacon line: the object name of its length hint and the widths of its caption and box; the
// box and hint columns are fixed at 840 and 3360 twips.
struct InputRow {
    const char* hintName;
    int labelWidth;
    int boxWidth;
};

// One row per beacon line inside the "CW Value" frame; the hint gives the line's length.
constexpr std::array<InputRow, kBeaconLineCount> kInputRows{{
    {"Label5(0)", 495, 1455},
    {"Label6", 495, 2055},
    {"Label7", 615, 1095},
}};
constexpr int kInputTop = 480;

// One item of the date, time and RSSI row, placed at kTimeStampTop; an item without a caption
// becomes a value box and takes the next slot of text3_.
struct TimeStampItem {
    const char* name;
    const char* caption;  // null for a value box
    int left;
    int width;
};

constexpr int kTimeStampTop = 2280;
constexpr std::array<TimeStampItem, 8> kTimeStampRow{{
    {"Label4(0)", "Date", 120, 495},
    {"Text3(0)", nullptr, 600, 1215},
    {"Label4(1)", "Time", 2160, 375},
    {"Text3(1)", nullptr, 2640, 975},
    {"Label8", "JST", 3720, 375},
    {"Label4(2)", "RSSI", 4560, 375},
    {"Text3(2)", nullptr, 5040, 615},
    {"Label3(12)", "V", 5760, 255},
}};

// A column of channel rows: every channel in kChannels whose line matches is stacked here in
// kChannels order, with caption, value box and unit at the given lefts.
struct ChannelColumn {
    BeaconLine line;  // the column shows this line's channels
    int captionLeft;
    int captionWidth;
    int boxLeft;
    int unitLeft;
};

// Temperatures (QUO3) on the left, voltages (QUO4) on the right, one channel a row.
constexpr int kChannelTop = 3240;
constexpr int kChannelBoxWidth = 615;
constexpr int kUnitWidth = 255;
constexpr std::array<ChannelColumn, 2> kChannelColumns{{
    {BeaconLine::Quo3, 120, 1575, 2160, 2880},
    {BeaconLine::Quo4, 3600, 1215, 5040, 5760},
}};

// Builds a name such as Label1(2) for the k-th copy of a control.
QString Indexed(const char* name, std::size_t index) {
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// Decoded texts are UTF-8, and the explicit size means an embedded null byte does not cut the text
// short.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Every button is 855 by 375 twips and is neither default nor auto-default, so it never acts as
// the window's default button.
QPushButton* AddButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                       bool bold) {
    auto* button = new QPushButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(TwipsRect(left, top, 855, 375));
    button->setFont(DialogFont(bold));
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

Form1::Form1(QWidget* parent) : QMainWindow(parent) {
    EnsureArtwork();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Simple QUORIX CW Telemetry Decoder"));
    setWindowIcon(QIcon(QStringLiteral(":/quorix/quorix-decoder-32.png")));
    setFont(DialogFont());

    menuInfo_ = menuBar()->addAction(QStringLiteral("Info"));
    menuInfo_->setObjectName(QStringLiteral("MenuInfo"));
    connect(menuInfo_, &QAction::triggered, this, &Form1::onMenuInfoClick);
    menuFrames_ = menuBar()->addAction(QStringLiteral("Frames"));
    menuFrames_->setObjectName(QStringLiteral("MenuFrames"));
    connect(menuFrames_, &QAction::triggered, this, &Form1::onMenuFramesClick);
#ifdef QUORIX_HAS_RECEIVER
    menuReceiver_ = menuBar()->addAction(QStringLiteral("Receiver"));
    menuReceiver_->setObjectName(QStringLiteral("MenuReceiver"));
    connect(menuReceiver_, &QAction::triggered, this, &Form1::onMenuReceiverClick);
#endif
    QAction* menuStation = menuBar()->addAction(QStringLiteral("Station"));
    menuStation->setObjectName(QStringLiteral("MenuStation"));
    connect(menuStation, &QAction::triggered, this, [this] { StationDialog(this).exec(); });
    // The keeper reaches the archive only through this callback, so nothing is opened until it
    // asks. Kept frames refresh the frames window only while one exists, and the empty title keeps
    // windowFactory from showing a message box.
    keeper_ = new TypedFrameKeeper([this](std::string& error) { return archive(error); }, this);
    connect(keeper_, &TypedFrameKeeper::kept, this, [this] {
        if (framesWindow_) {
            windowFactory(QString())->refreshFramesWindow(framesWindow_);
        }
    });
    // A frame the keeper could not archive is reported in the status line, not in a dialog.
    connect(keeper_, &TypedFrameKeeper::failed, this, [this](const QString& reason) {
        label9_->setText(QStringLiteral("Frame not archived: ") + reason);
    });

    auto* client = new QWidget(this);
    // The client has a fixed size, so the absolute twip geometry below never shifts.
    client->setFixedSize(Pixels(kClientWidth), Pixels(kClientHeight));
    setCentralWidget(client);

    auto* line1 = new QFrame(client);
    line1->setObjectName(QStringLiteral("Line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Plain);
    // A one-pixel rule across the top, wider than the client so that it reaches both edges.
    line1->setGeometry(TwipsRect(0, 0, 10800, kTwipsPerPixel));

    // The builders fill text1_, text3_, text2_, print_ and label9_, which setTabOrder and showView
    // then use, so they must run first.
    buildInputFrame(client);
    buildTimeStampRow(client);
    buildChannelRows(client);
    buildButtonsAndStatus(client);
    setTabOrder();
    MakeFixedAndCentred(this);
    // Input starts in the first beacon line box.
    text1_[0]->setFocus();
}

// The QPointer members read null once their window has gone, and deleting null does nothing, so a
// closed window is not deleted twice.
Form1::~Form1() {
    delete form2_;
    delete framesWindow_;
    delete receiverWindow_;
}

// The user's own archive, opened when first needed; without it the window works as before, and
// "Frames" and a frame not kept say why.
FrameArchive* Form1::archive(std::string& error) {
    // A failed open leaves archive_ null, so each later call tries again; the error is prefixed
    // with where the archive was looked for.
    if (!archive_) {
        const ArchiveLocation location = DefaultArchive();
        archive_ = FrameArchive::Open(location, error);
        if (!archive_) {
            error = "the archive " + location.Describe() + " cannot be opened: " + error;
        }
    }
    return archive_.get();
}

// The frames and receiver windows' maker; null, the reason shown, when its plugin is missing.
WindowFactory* Form1::windowFactory(const QString& title) {
    QString error;
    // The loader is asked on every call. A null factory with a non-empty title shows the loader's
    // reason in a warning named after the menu; an empty title stays silent, as for background
    // refreshes.
    WindowFactory* factory = windowFactoryLoader_.factory(error);
    if (factory == nullptr && !title.isEmpty()) {
        QMessageBox::warning(this, title, error);
    }
    return factory;
}

FrameShower Form1::frameShower() {
    // Captures this, so a window given the shower sends a chosen frame back into this window.
    return [this](const QString& quo2, const QString& quo3, const QString& quo4) {
        showFrame(quo2, quo3, quo4);
    };
}

void Form1::buildInputFrame(QWidget* client) {
    auto* frame1 = new QGroupBox(QStringLiteral("CW Value"), client);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(TwipsRect(120, 240, 5895, 1815));
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        // For k = 0, 1 and 2 the rows sit at 480, 840 and 1200 twips inside the frame.
        const int top = kInputTop + kRowPitch * static_cast<int>(k);
        const InputRow& row = kInputRows[k];
        AddLabel(frame1, Indexed("Label1", k), QLatin1String(kBeaconLines[k].label), 240, top,
                 row.labelWidth, kLabelHeight, true);
        auto* box = new BeaconLineEdit(frame1);
        box->setObjectName(Indexed("Text1", k));
        box->setGeometry(TwipsRect(840, top, row.boxWidth, kBoxHeight));
        box->setFont(DialogFont(true));
        // The box takes at most the line's character count, the same number its hint label shows.
        box->setMaxLength(static_cast<int>(kBeaconLines[k].characters));
        // Every box feeds the same slot, which rereads all three boxes.
        connect(box, &QLineEdit::textChanged, this, &Form1::onText1Change);
        text1_[k] = box;
        AddLabel(frame1, QLatin1String(row.hintName),
                 QStringLiteral("[%1 chars]").arg(kBeaconLines[k].characters), 3360, top, 735,
                 kLabelHeight);
    }
}

void Form1::buildTimeStampRow(QWidget* client) {
    // Counts only value boxes: the three items without a caption fill text3_[0] to text3_[2] in
    // table order.
    std::size_t box = 0;
    for (const TimeStampItem& item : kTimeStampRow) {
        if (item.caption != nullptr) {
            AddLabel(client, QLatin1String(item.name), QLatin1String(item.caption), item.left,
                     kTimeStampTop, item.width, kLabelHeight);
        } else {
            text3_[box++] = AddValueBox(client, QLatin1String(item.name), item.left, kTimeStampTop,
                                        item.width, true);
        }
    }
}

void Form1::buildChannelRows(QWidget* client) {
    for (const ChannelColumn& column : kChannelColumns) {
        // row counts per column while i is the channel index. Object names and text2_ slots follow
        // i and the vertical place follows row, so the first matching channel sits at 3240 and the
        // next at 3600.
        int row = 0;
        for (std::size_t i = 0; i < kChannelCount; ++i) {
            if (kChannels[i].line != column.line) {
                continue;
            }
            const int top = kChannelTop + kRowPitch * row++;
            AddLabel(client, Indexed("Label2", i), FromUtf8(view_.Label2[i]), column.captionLeft,
                     top, column.captionWidth, kLabelHeight);
            text2_[i] = AddValueBox(client, Indexed("Text2", i), column.boxLeft, top,
                                    kChannelBoxWidth, false);
            // Boxes start with view_'s initial texts, before any line is decoded.
            ShowValue(text2_[i], FromUtf8(view_.Text2[i]));
            AddLabel(client, Indexed("Label3", i), FromUtf8(view_.Label3[i]), column.unitLeft, top,
                     kUnitWidth, kLabelHeight);
        }
    }
}

void Form1::buildButtonsAndStatus(QWidget* client) {
    print_ = AddButton(client, "Print", "Save", 4920, 5160, false);
    connect(print_, &QPushButton::clicked, this, &Form1::onPrintClick);
    commandExit_ = AddButton(client, "CommandExit", "Exit", 4920, 5760, true);
    // Exit takes focus only by click, so it stays out of the tab chain.
    commandExit_->setFocusPolicy(Qt::ClickFocus);
    connect(commandExit_, &QPushButton::clicked, this, &Form1::onCommandExitClick);

    // The status line starts empty; Save and the keeper's failures write to it.
    label9_ = AddLabel(client, QStringLiteral("Label9"), QString(), 120, 6240, 5535, kLabelHeight);
    QPalette palette = label9_->palette();
    palette.setColor(QPalette::WindowText, ToQColor(kStatusTextColour));
    label9_->setPalette(palette);
}

// Among the tab stops the three input boxes follow one another, then "Save".
void Form1::setTabOrder() {
    QWidget::setTabOrder(text1_[0], text1_[1]);
    QWidget::setTabOrder(text1_[1], text1_[2]);
    QWidget::setTabOrder(text1_[2], print_);
}

const NumberSeparators& Form1::separators() {
    // The system separators are read on the first decode or save and reused after that.
    if (!separators_) {
        separators_ = SystemNumberSeparators();
    }
    return *separators_;
}

void Form1::onText1Change() {
    // Every change rereads all three boxes, so view_ reflects the whole current input, not just
    // the edited line.
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        view_.Text1[k] = text1_[k]->text().toStdString();
    }
    DecodeBeaconLines(view_, separators());
    showView();
    keeper_->linesChanged(view_.Text1);
}

QWidget* Form1::framesWindow() const {
    return framesWindow_;
}

QWidget* Form1::receiverWindow() const {
    return receiverWindow_;
}

// A frame is shown whole: where a line never arrived, its values are empty and read "not
// received", not an earlier frame's (typing keeps them, as a line typed is still coming).
void Form1::showFrame(const QString& quo2, const QString& quo3, const QString& quo4) {
    const std::array<QString, kBeaconLineCount> lines{quo2, quo3, quo4};
    TypedFrameKeeper::Lines shown;
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        shown[k] = lines[k].toStdString();
    }
    // The keeper learns the shown lines before setText. Each setText fires textChanged,
    // onText1Change and linesChanged, so those calls meet lines the keeper already holds as shown.
    keeper_->linesShown(shown);
    for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
        // Each setText decodes all boxes again. After the last one view_ holds the frame's decoded
        // values, which the steps below blank where a line is empty.
        text1_[k]->setText(lines[k]);
    }
    const auto received = [&lines](BeaconLine line) {
        return !lines[static_cast<std::size_t>(line)].isEmpty();
    };
    const QString notReceived = QStringLiteral("not received");
    // The time stamp boxes come from QUO2: without it their values are cleared and the placeholder
    // reads "not received"; with it the placeholder is removed.
    for (std::size_t i = 0; i < text3_.size(); ++i) {
        if (!received(BeaconLine::Quo2)) {
            view_.Text3[i].clear();
        }
        text3_[i]->setPlaceholderText(received(BeaconLine::Quo2) ? QString() : notReceived);
    }
    // Without QUO2 the RSSI box turns light grey instead of keeping an earlier frame's colour.
    if (!received(BeaconLine::Quo2)) {
        view_.RssiColour = kLightGrey;
    }
    // Each channel follows its own line, so a frame with QUO3 but no QUO4 shows temperatures and
    // blanks voltages.
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        if (!received(kChannels[i].line)) {
            view_.Text2[i].clear();
        }
        text2_[i]->setPlaceholderText(received(kChannels[i].line) ? QString() : notReceived);
    }
    showView();
}

void Form1::showView() {
    // After construction the value boxes get their texts only here, together with the RSSI
    // background.
    for (std::size_t i = 0; i < text3_.size(); ++i) {
        ShowValue(text3_[i], FromUtf8(view_.Text3[i]));
    }
    SetBackground(text3_[kRssiText], view_.RssiColour);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        ShowValue(text2_[i], FromUtf8(view_.Text2[i]));
    }
}

void Form1::onPrintClick() {
    // The status line then shows view_.Label9, and only after that is the keeper asked to keep the
    // current lines.
    WriteReport(view_, {}, separators());
    label9_->setText(FromUtf8(view_.Label9));
    keeper_->keepNow();
}

void Form1::onCommandExitClick() {
    // The about window has no parent, so it is deleted here rather than along with this window.
    delete form2_;
    emit exitRequested();
}

void Form1::onMenuInfoClick() {
    // Form2 deletes itself on close and form2_ then reads null, so a closed about window is built
    // anew; an open one is only brought to the front.
    if (!form2_) {
        form2_ = new Form2();
    }
    form2_->show();
    form2_->raise();
    form2_->activateWindow();
}

void Form1::onMenuReceiverClick() {
    const QString title = QStringLiteral("Receiver");
    if (!receiverWindow_) {
        WindowFactory* factory = windowFactory(title);
        if (factory == nullptr) {
            return;
        }
        // Without an archive the receiver still decodes; it says the frames are not kept.
        std::string ignored;
        // The factory may return null, hence the check below; a null window is tried again on the
        // next click.
        receiverWindow_ = factory->makeReceiverWindow(archive(ignored), frameShower());
    }
    if (receiverWindow_) {
        receiverWindow_->show();
        receiverWindow_->raise();
        receiverWindow_->activateWindow();
    }
}

void Form1::onMenuFramesClick() {
    const QString title = QStringLiteral("Frames");
    std::string error;
    // Frames needs the archive first: without it a warning gives the open error and no plugin is
    // loaded.
    FrameArchive* frames = archive(error);
    if (frames == nullptr) {
        QMessageBox::warning(this, title, QString::fromStdString(error));
        return;
    }
    WindowFactory* factory = windowFactory(title);
    if (factory == nullptr) {
        return;
    }
    // The window is made once and refreshed on every opening, so it shows frames kept since it was
    // last seen.
    if (!framesWindow_) {
        framesWindow_ = factory->makeFramesWindow(*frames, frameShower());
    }
    factory->refreshFramesWindow(framesWindow_);
    framesWindow_->show();
    framesWindow_->raise();
    framesWindow_->activateWindow();
}

}  // namespace quorix
