#pragma once
// A list of rows with columns (the live sources, the recordings): whole rows are selected,
// columns are sized by percentages of the width that is left (the last column takes the
// rest), rows are added at the end.
#include <QTreeWidget>
#include <vector>

namespace aircaster {

class ReportList : public QTreeWidget {
    Q_OBJECT
public:
    ReportList(QAbstractItemView::SelectionMode selection, QWidget* parent = nullptr);

    void setColumns(const QStringList& titles, const std::vector<int>& percentages);
    // The new row's index.
    int addRow(const QStringList& texts);
    // Selects and focuses row `index` only.
    void selectOnly(int index);
    // The selected rows, in order.
    std::vector<int> selectedRows() const;
};

}  // namespace aircaster
