/*
 * Fills and queries a flat table built on QTreeWidget. A row is known by its index among the
 * top-level items: addRow returns that index, selectOnly takes it and selectedRows reports it.
 */
#include "ui/report_list.h"

#include <QHeaderView>
#include <algorithm>

namespace aircaster {

ReportList::ReportList(QAbstractItemView::SelectionMode selection, QWidget* parent)
    : QTreeWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(selection);
    setRootIsDecorated(false);
}

void ReportList::setColumns(const QStringList& titles, const std::vector<int>& percentages) {
    setColumnCount(static_cast<int>(titles.size()));
    setHeaderLabels(titles);
    header()->setStretchLastSection(true);
    int left = viewport()->width();
    // Each share is taken of the width still left, not of the whole: with 400 pixels and shares 50
    // and 50, the first column gets 200 and the second 100. A missing percentage counts as 0.
    for (int c = 0; c + 1 < titles.size(); ++c) {
        const int share = c < static_cast<int>(percentages.size()) ? percentages[c] : 0;
        const int width = left * std::clamp(share, 0, 100) / 100;
        setColumnWidth(c, width);
        left -= width;
    }
}

int ReportList::addRow(const QStringList& texts) {
    addTopLevelItem(new QTreeWidgetItem(texts));
    return topLevelItemCount() - 1;
}

void ReportList::selectOnly(int index) {
    clearSelection();
    QTreeWidgetItem* item = topLevelItem(index);
    // An index out of range leaves nothing selected, as the old selection is already cleared.
    if (!item) return;
    item->setSelected(true);
    // NoUpdate moves the focus without changing the selection made above.
    setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

std::vector<int> ReportList::selectedRows() const {
    std::vector<int> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) rows.push_back(i);
    }
    return rows;
}

}  // namespace aircaster
