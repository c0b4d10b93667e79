#pragma once
// Small operations on controls that several windows share.
#include <QString>
#include <QStringList>

class QComboBox;
class QWidget;

namespace aircaster {

// Enables or disables a control; one that loses its enabled state while it has the focus
// passes the focus on first.
void enableControl(QWidget* control, bool enable);

// Drop-down lists: filled with nothing selected; -1 selects nothing.
void fillDropDown(QComboBox* list, const QStringList& texts);
void setDropDownSelection(QComboBox* list, int index);
// Selects the first entry that begins with `prefix` (case-insensitive), the list's own
// search; the index, or -1 with the selection unchanged.
int selectDropDownByPrefix(QComboBox* list, const QString& prefix);

}  // namespace aircaster
