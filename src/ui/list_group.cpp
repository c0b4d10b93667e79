#include "ui/list_group.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace aircaster {

void addListGroup(DialogWindow& w, const ListGroup& g, std::initializer_list<ListButton> buttons) {
    auto* page = new QVBoxLayout(&w);
    auto* group = w.add(g.groupId, new QGroupBox(g.title, &w));
    auto* rows = new QVBoxLayout(group);
    auto* text = w.add(g.textId, new QLabel(g.text));
    text->setWordWrap(true);
    rows->addWidget(text);
    auto* list = w.add(g.listId, new QTreeWidget);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(g.selection);
    list->setRootIsDecorated(false);
    rows->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const ListButton& b : buttons) {
        auto* button = w.add(b.id, new QPushButton(b.text));
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    rows->addLayout(row);
    page->addWidget(group);
}

}  // namespace aircaster
