#pragma once

#include <QLineEdit>

namespace quorix {

// An input box for one beacon line. Entering it, by mouse or keyboard, empties it: a line is
// always typed from scratch. Coming back to the window from another one leaves it as it is,
// so returning from the about window or another program never wipes a typed line.
class BeaconLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace quorix
