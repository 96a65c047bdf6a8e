/*
 * Reads the decimal point and group separator of the system locale through Qt, as UTF-8 strings.
 */
#include "system_separators.h"

#include <QLocale>

namespace quorix {

NumberSeparators SystemNumberSeparators() {
    const QLocale locale = QLocale::system();
    return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

}  // namespace quorix
