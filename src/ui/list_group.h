#pragma once
// The body of the Live and Recordings pages: a group with a wrapped text, a report list and a
// row of buttons under the list.
#include <QAbstractItemView>
#include <QString>
#include <initializer_list>

#include "ui/dialog.h"

namespace aircaster {

struct ListButton {
    int id;
    const char* text;
};

struct ListGroup {
    int groupId;
    QString title;
    int textId;
    QString text;
    int listId;
    QAbstractItemView::SelectionMode selection;
};

// Adds the group to `window`, filling the window's layout.
void addListGroup(DialogWindow& window, const ListGroup& group,
                  std::initializer_list<ListButton> buttons);

}  // namespace aircaster
