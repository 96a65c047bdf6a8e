#pragma once

#include <QColor>
#include <QRect>

#include "telemetry_layout.h"

namespace quorix {

// Window layouts are drawn in twips, 15 to a pixel at 96 dots per inch; Qt scales the
// resulting logical pixels on high-density screens.
constexpr int kTwipsPerPixel = 15;

constexpr int Pixels(int twips) {
    return twips / kTwipsPerPixel;
}

inline QRect TwipsRect(int left, int top, int width, int height) {
    return {Pixels(left), Pixels(top), Pixels(width), Pixels(height)};
}

// Colours are kept as 0x00BBGGRR.
inline QColor ToQColor(Colour colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace quorix
