/*
 * Stacks the text, the list and the button row. The list takes the spare height, and the stretch
 * put first in the row pushes the buttons to the right.
 */
#include "ui/list_group.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/report_list.h"

namespace aircaster {

ListGroup::ListGroup(const QString& title, const QString& text, ReportList* list, QWidget* parent)
    : QGroupBox(title, parent), text_(new QLabel(text, this)), buttons_(new QHBoxLayout) {
    text_->setWordWrap(true);
    auto* rows = new QVBoxLayout(this);
    rows->addWidget(text_);
    rows->addWidget(list, 1);
    buttons_->addStretch(1);
    rows->addLayout(buttons_);
}

QPushButton* ListGroup::addButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // Keeps Enter for the default button of the surrounding dialog even when this one has the
    // focus.
    button->setAutoDefault(false);
    buttons_->addWidget(button);
    return button;
}

}  // namespace aircaster
