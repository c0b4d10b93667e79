#include "ui/control_utils.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>

#include "ui/dialog.h"

namespace aircaster {

void enableControl(Dialog& dialog, int id, bool enable) {
    QWidget* control = dialog.control(id);
    if (!control) return;
    if (!enable && control->hasFocus()) {
        if (QWidget* next = control->nextInFocusChain(); next && next != control)
            next->setFocus(Qt::TabFocusReason);
    }
    control->setEnabled(enable);
}

void enableControls(Dialog& dialog, int first, int last, bool enable) {
    for (int id = first; id <= last; ++id) enableControl(dialog, id, enable);
}

void moveControl(Dialog& dialog, int id, int x, int y, int width, int height) {
    if (QWidget* control = dialog.control(id)) control->setGeometry(x, y, width, height);
}

QString controlText(Dialog& dialog, int id) {
    QWidget* control = dialog.control(id);
    if (auto* edit = dynamic_cast<QLineEdit*>(control)) return edit->text();
    if (auto* label = dynamic_cast<QLabel*>(control)) return label->text();
    if (auto* button = dynamic_cast<QAbstractButton*>(control)) return button->text();
    if (auto* list = dynamic_cast<QComboBox*>(control)) return list->currentText();
    return {};
}

void setControlText(Dialog& dialog, int id, const QString& text) {
    QWidget* control = dialog.control(id);
    if (auto* edit = dynamic_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* label = dynamic_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = dynamic_cast<QAbstractButton*>(control)) {
        button->setText(text);
    }
}

void fillDropDown(Dialog& dialog, int id, const QStringList& texts) {
    if (auto* list = dialog.controlAs<QComboBox>(id)) {
        list->clear();
        list->addItems(texts);
        list->setCurrentIndex(-1);
    }
}

int dropDownSelection(Dialog& dialog, int id) {
    auto* list = dialog.controlAs<QComboBox>(id);
    return list ? list->currentIndex() : -1;
}

void setDropDownSelection(Dialog& dialog, int id, int index) {
    if (auto* list = dialog.controlAs<QComboBox>(id)) {
        list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
    }
}

int selectDropDownByPrefix(Dialog& dialog, int id, const QString& prefix) {
    auto* list = dialog.controlAs<QComboBox>(id);
    if (!list) return -1;
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
            list->setCurrentIndex(i);
            return i;
        }
    }
    return -1;
}

void setCheck(Dialog& dialog, int id, bool checked) {
    if (auto* button = dialog.controlAs<QAbstractButton>(id)) button->setChecked(checked);
}

bool isChecked(Dialog& dialog, int id) {
    auto* button = dialog.controlAs<QAbstractButton>(id);
    return button && button->isChecked();
}

void setReportColumns(Dialog& dialog, int id, const QStringList& titles,
                      const std::vector<int>& percentages) {
    auto* report = dialog.controlAs<QTreeWidget>(id);
    if (!report) return;
    report->setColumnCount(static_cast<int>(titles.size()));
    report->setHeaderLabels(titles);
    report->setRootIsDecorated(false);
    report->header()->setStretchLastSection(true);
    int left = report->viewport()->width();
    for (int c = 0; c + 1 < titles.size(); ++c) {
        const int share = c < static_cast<int>(percentages.size()) ? percentages[c] : 0;
        const int width = left * std::clamp(share, 0, 100) / 100;
        report->setColumnWidth(c, width);
        left -= width;
    }
}

int addReportRow(Dialog& dialog, int id, const QStringList& texts) {
    auto* report = dialog.controlAs<QTreeWidget>(id);
    if (!report) return -1;
    report->addTopLevelItem(new QTreeWidgetItem(texts));
    return report->topLevelItemCount() - 1;
}

void clearReportRows(Dialog& dialog, int id) {
    if (auto* report = dialog.controlAs<QTreeWidget>(id)) report->clear();
}

void selectOnlyRow(Dialog& dialog, int id, int index) {
    auto* report = dialog.controlAs<QTreeWidget>(id);
    if (!report) return;
    report->clearSelection();
    QTreeWidgetItem* item = report->topLevelItem(index);
    if (!item) return;
    item->setSelected(true);
    report->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

std::vector<int> selectedRows(Dialog& dialog, int id) {
    std::vector<int> rows;
    auto* report = dialog.controlAs<QTreeWidget>(id);
    if (!report) return rows;
    for (int i = 0; i < report->topLevelItemCount(); ++i) {
        if (report->topLevelItem(i)->isSelected()) rows.push_back(i);
    }
    return rows;
}

}  // namespace aircaster
