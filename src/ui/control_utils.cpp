/*
 * Holds stateless helpers for enabling controls and for choosing drop-down entries by index or by
 * prefix.
 */
#include "ui/control_utils.h"

#include <QComboBox>
#include <QWidget>

namespace aircaster {

void enableControl(QWidget* control, bool enable) {
    if (!control) return;
    if (!enable && control->hasFocus()) {
        if (QWidget* next = control->nextInFocusChain(); next && next != control)
            next->setFocus(Qt::TabFocusReason);
    }
    control->setEnabled(enable);
}

void fillDropDown(QComboBox* list, const QStringList& texts) {
    list->clear();
    list->addItems(texts);
    // Qt selects the first entry when items go into an empty list, so that has to be undone.
    list->setCurrentIndex(-1);
}

void setDropDownSelection(QComboBox* list, int index) {
    // An index outside the list, such as 99 in a list of 8, selects nothing.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int selectDropDownByPrefix(QComboBox* list, const QString& prefix) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

}  // namespace aircaster
