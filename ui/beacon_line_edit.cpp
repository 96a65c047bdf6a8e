/*
 * Clears the box on focus unless the focus came from window activation or a popup closing.
 */
#include "beacon_line_edit.h"

#include <QFocusEvent>

namespace quorix {

void BeaconLineEdit::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        clear();
    }
    QLineEdit::focusInEvent(event);
}

}  // namespace quorix
