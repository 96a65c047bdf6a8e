/*
 * Builds the fixed-size about window in twips: a picture, a title, a framed version line and two
 * labels styled as links. The window filters events for those two labels, so a left-button release
 * on one hands the homepage or mail address to the desktop through the links helpers. It deletes
 * itself when closed, whether by Ok or by the window frame.
 */
#include "form2.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "links.h"
#include "twips.h"
#include "window_style.h"

namespace quorix {
namespace {

constexpr int kClientWidth = 6465;
constexpr int kClientHeight = 3465;
constexpr Colour kLinkColour = 0x00FF0000;

const QString kVersion = QStringLiteral("1.04");
const QString kVersionDate = QStringLiteral("01.10.2006");

// Links are drawn in kLinkColour and underlined; only the label's own palette and font change, not
// the window's.
void MakeLink(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ToQColor(kLinkColour));
    label->setPalette(palette);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
}

}  // namespace

Form2::Form2(QWidget* parent) : QWidget(parent) {
    EnsureArtwork();
    setObjectName(QStringLiteral("Form2"));
    // Deleted on close, so each opening from the main window builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral(" Info"));
    setFont(DialogFont());
    setFixedSize(Pixels(kClientWidth), Pixels(kClientHeight));

    auto* command1 = new QPushButton(QStringLiteral("Ok"), this);
    command1->setObjectName(QStringLiteral("Command1"));
    command1->setGeometry(TwipsRect(4920, 3000, 1215, 375));
    // Enter presses "Ok" while it holds the focus, yet it is no default button.
    command1->setAutoDefault(true);
    connect(command1, &QPushButton::clicked, this, &QWidget::close);

    auto* picture1 = new QLabel(this);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setGeometry(TwipsRect(120, 120, 2025, 3105));
    picture1->setPixmap(QPixmap(QStringLiteral(":/quorix/about-picture.png")));
    // The picture takes focus only by Tab and comes after Ok in the order set below.
    picture1->setFocusPolicy(Qt::TabFocus);

    auto* title = AddLabel(this, QStringLiteral("Label1"),
                           QStringLiteral("Simple QUORIX CW Decoder"), 2640, 120, 3615, 375);
    title->setFont(DialogFont(true, 16));
    AddLabel(this, QStringLiteral("Label3"),
             QStringLiteral("A telemetry decoder for radio amateurs"), 2640, 600, 3015, 255);
    auto* tag = AddLabel(this, QStringLiteral("Label8"), QStringLiteral("QX-Lab"), 2640, 960, 735,
                         255, true);
    QPalette black = tag->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    tag->setPalette(black);

    auto* frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(TwipsRect(2640, 1320, 3495, 615));
    // The version line is centred inside the group box.
    label2_ = AddLabel(frame1, QStringLiteral("Label2"), QString(), 120, 240, 2895, 255);
    label2_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    AddLabel(this, QStringLiteral("Label6"), QStringLiteral("Homepage:"), 2640, 2160, 855, 255);
    label4_ =
        AddLabel(this, QStringLiteral("Label4"), QLatin1String(kHomepage), 3600, 2160, 1815, 255);
    AddLabel(this, QStringLiteral("Label7"), QStringLiteral("e-mail:"), 2640, 2520, 615, 255);
    label5_ = AddLabel(this, QStringLiteral("Label5"), QLatin1String(kEmailAddress), 3600, 2520,
                       1815, 255);
    for (QLabel* link : {label4_, label5_}) {
        MakeLink(link);
        // Clicks on these labels reach eventFilter below.
        link->installEventFilter(this);
    }

    QWidget::setTabOrder(command1, picture1);
    MakeFixedAndCentred(this);
    command1->setFocus();
    // The version line is filled after all widgets exist, since it writes into label2_.
    onLoad();
}

void Form2::onLoad() {
    label2_->setText(QStringLiteral("Version ") + kVersion + QStringLiteral("    (") +
                     kVersionDate + QStringLiteral(")"));
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release counts, and it is consumed so the label sees nothing further; any
    // other event or label goes on to QWidget's filter.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == label4_) {
            OpenWebAddress(kHomepage);
            return true;
        }
        if (watched == label5_) {
            OpenMailAddress(kEmailAddress);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorix
