/*
 * Lays out the buttons after a stretch that pushes them to the end of the row, each registered so
 * that its clicks become dialog commands.
 */
#include "ui/dialog_buttons.h"

#include <QPushButton>

namespace aircaster {

QHBoxLayout* addOkCancelHelp(DialogWindow& window) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = window.add(kIdOk, new QPushButton("OK"));
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(window.add(kIdCancel, new QPushButton("Cancel")));
    auto* help = window.add(kIdHelp, new QPushButton("Help"));
    // Keeps Enter from pressing Help while it has the focus.
    help->setAutoDefault(false);
    row->addWidget(help);
    return row;
}

}  // namespace aircaster
