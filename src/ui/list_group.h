#pragma once
// The body of the Live and Recordings pages: a group with a wrapped text, a report list and a
// row of buttons under the list.
#include <QGroupBox>

class QLabel;
class QHBoxLayout;
class QPushButton;

namespace aircaster {

class ReportList;

class ListGroup : public QGroupBox {
    Q_OBJECT
public:
    ListGroup(const QString& title, const QString& text, ReportList* list, QWidget* parent);

    // Appends a button to the row under the list.
    QPushButton* addButton(const QString& text, const QString& objectName);
    QLabel* text() const { return text_; }

private:
    QLabel* text_;
    QHBoxLayout* buttons_;
};

}  // namespace aircaster
