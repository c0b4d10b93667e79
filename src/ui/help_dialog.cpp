/*
 * Each button and the F1 shortcut end in a virtual slot, so a derived dialog changes what OK,
 * Cancel or help does by overriding `accept`, `reject` or `showHelp`.
 */
#include "ui/help_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>

namespace aircaster {

HelpDialog::HelpDialog(QWidget* owner) : QDialog(owner), buttons_(new QDialogButtonBox(this)) {
    ok_ = buttons_->addButton("OK", QDialogButtonBox::AcceptRole);
    cancel_ = buttons_->addButton("Cancel", QDialogButtonBox::RejectRole);
    help_ = buttons_->addButton("Help", QDialogButtonBox::HelpRole);
    ok_->setObjectName("ok");
    cancel_->setObjectName("cancel");
    help_->setObjectName("help");
    ok_->setDefault(true);
    // An auto-default button takes Enter while it has the focus, which would open help instead of
    // pressing OK.
    help_->setAutoDefault(false);
    connect(buttons_, &QDialogButtonBox::accepted, this, &HelpDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &HelpDialog::reject);
    connect(help_, &QPushButton::clicked, this, &HelpDialog::showHelp);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &HelpDialog::showHelp);
}

}  // namespace aircaster
