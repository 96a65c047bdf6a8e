#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "telemetry_layout.h"

namespace quorix {

// Makes the icon and the about picture available to the windows.
void EnsureArtwork();

// The windows' small sans-serif font, 8.25 point at 96 dots per inch; the first family
// present is used.
QFont DialogFont(bool bold = false, int pixelSize = 11);

// The narrower face of the value boxes, so that the longest reading fits their width.
QFont ValueFont(bool bold);

// Shows a text in a value box from its first character.
void ShowValue(QLineEdit* box, const QString& text);

// A caption label at a position given in twips.
QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                 int width, int height, bool bold = false);

// A read-only value box: it can be clicked, selected and copied, but not edited, and it is
// not a tab stop.
QLineEdit* AddValueBox(QWidget* parent, const QString& name, int left, int top, int width,
                       bool bold);

void SetBackground(QLineEdit* box, Colour colour);

// Fixed size, no maximize or minimize button, centred on its screen.
void MakeFixedAndCentred(QWidget* window);

}  // namespace quorix
