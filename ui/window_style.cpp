/*
 * Gives the windows their fixed-layout look: fonts, caption labels and read-only value boxes
 * placed by twip coordinates through TwipsRect, backgrounds from 0x00BBGGRR colours, and a
 * fixed-size window centred on the primary screen. EnsureArtwork registers the compiled-in
 * resources once per process and must run before the artwork is used.
 */
#include "window_style.h"

#include <QGuiApplication>
#include <QScreen>

#include "twips.h"

// The artwork is compiled into this static library; it must be registered by hand.
static void RegisterArtwork() {
    // Kept at global scope, since Q_INIT_RESOURCE must not be used inside a namespace.
    Q_INIT_RESOURCE(resources);
}

namespace quorix {
namespace {

// 285 twips make 19 pixels through Pixels (285 / 15).
constexpr int kValueBoxHeight = 285;

}  // namespace

void EnsureArtwork() {
    // The static's initializer runs the registration on the first call only; later calls find it
    // done.
    static const bool registered = (RegisterArtwork(), true);
    (void)registered;
}

QFont DialogFont(bool bold, int pixelSize) {
    QFont font;
    font.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Tahoma", "Liberation Sans", "Arial",
                      "DejaVu Sans"});
    font.setPixelSize(pixelSize);
    // The stand-in faces run a little wider than the original: slightly narrowed, every
    // caption fits the width its layout gives it.
    font.setStretch(95);
    font.setBold(bold);
    return font;
}

QFont ValueFont(bool bold) {
    QFont font = DialogFont(bold);
    font.setFamilies({"Microsoft Sans Serif", "Arial Narrow", "Liberation Sans Narrow",
                      "Nimbus Sans Narrow", "DejaVu Sans Condensed"});
    // Clears the 95 percent narrowing set by DialogFont, so these narrow families are used at
    // their own width.
    font.setStretch(QFont::AnyStretch);
    return font;
}

void ShowValue(QLineEdit* box, const QString& text) {
    // Setting the same text again would still clear a selection the user made and move the cursor,
    // so it is skipped.
    if (box->text() != text) {
        box->setText(text);
        // Position 0 shows the start of a text longer than the box instead of its end.
        box->setCursorPosition(0);
    }
}

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                 int width, int height, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(TwipsRect(left, top, width, height));
    label->setFont(DialogFont(bold));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLineEdit* AddValueBox(QWidget* parent, const QString& name, int left, int top, int width,
                       bool bold) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setGeometry(TwipsRect(left, top, width, kValueBoxHeight));
    box->setFont(ValueFont(bold));
    // Flat grey fields: a frame would take the room of the longest reading.
    box->setFrame(false);
    box->setReadOnly(true);
    // Click focus still allows selecting and copying while keeping the box out of the tab order.
    box->setFocusPolicy(Qt::ClickFocus);
    SetBackground(box, kLightGrey);
    return box;
}

void SetBackground(QLineEdit* box, Colour colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, ToQColor(colour));
    box->setPalette(palette);
}

void MakeFixedAndCentred(QWidget* window) {
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->adjustSize();
    // Takes the larger width and the larger height of the hint and the adjusted size, so no
    // content is cut.
    window->setFixedSize(window->sizeHint().expandedTo(window->size()));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame geometry includes the title bar, so the whole outer window is centred.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

}  // namespace quorix
