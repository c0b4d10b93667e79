#pragma once
// Small operations on a dialog's controls, addressed by id.
#include <QString>
#include <QStringList>
#include <vector>

namespace aircaster {

class Dialog;

// Enables or disables controls `first` to `last`; a control that loses its enabled state
// while it has the focus passes the focus on first.
void enableControls(Dialog& dialog, int first, int last, bool enable);
void enableControl(Dialog& dialog, int id, bool enable);
void moveControl(Dialog& dialog, int id, int x, int y, int width, int height);

QString controlText(Dialog& dialog, int id);
void setControlText(Dialog& dialog, int id, const QString& text);

// Drop-down lists.
void fillDropDown(Dialog& dialog, int id, const QStringList& texts);
// The selected index, -1 for none.
int dropDownSelection(Dialog& dialog, int id);
// -1 selects nothing.
void setDropDownSelection(Dialog& dialog, int id, int index);
// Selects the first entry that begins with `prefix` (case-insensitive), the list's own
// search; the index, or -1 with the selection unchanged.
int selectDropDownByPrefix(Dialog& dialog, int id, const QString& prefix);

// Check boxes and radio buttons.
void setCheck(Dialog& dialog, int id, bool checked);
bool isChecked(Dialog& dialog, int id);

// Report lists: columns sized by percentages of the width that is left (the last column takes
// the rest), rows added at the end, one row selected.
void setReportColumns(Dialog& dialog, int id, const QStringList& titles,
                      const std::vector<int>& percentages);
int addReportRow(Dialog& dialog, int id, const QStringList& texts);
void clearReportRows(Dialog& dialog, int id);
// Selects and focuses row `index` only.
void selectOnlyRow(Dialog& dialog, int id, int index);
// The selected rows, in order.
std::vector<int> selectedRows(Dialog& dialog, int id);

}  // namespace aircaster
