/*
 * Asks the yes-or-no question in a modal box, either inside a running application or in one built
 * just for it.
 */
#include "ui/uninstall_question.h"

#include <QApplication>
#include <QMessageBox>

namespace aircaster {

bool askUninstallQuestion(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Yes | QMessageBox::No, owner);
    // Enter pressed at once answers No, so removal needs a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

int runUninstallQuestion(const char* title, const char* text) {
    // QApplication keeps references to these, so they must outlive it.
    static int argc = 1;
    static char name[] = "aircaster";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName("Aircaster Uninstall");
    return askUninstallQuestion(nullptr, QString::fromUtf8(title), QString::fromUtf8(text)) ? 1 : 0;
}

}  // namespace aircaster
