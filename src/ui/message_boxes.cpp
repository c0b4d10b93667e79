/*
 * Wraps Qt's ready-made message boxes, which are modal and return only once the user has answered.
 * The Enter key picks Yes in the three-way question.
 */
#include "ui/message_boxes.h"

#include "ui/text.h"

namespace aircaster {

QMessageBox::StandardButton askYesNoCancel(QWidget* owner, const QString& title,
                                           const QString& text) {
    return QMessageBox::question(owner, title, text,
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::Yes);
}

// Enter picks No here, and closing the box counts as No too, so only a deliberate Yes gives true.
bool askYesNo(QWidget* owner, const QString& title, const QString& text) {
    return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void showInformation(QWidget* owner, const QString& title, const QString& text) {
    QMessageBox::information(owner, title, text);
}

void WindowMessageBox::showWarning(std::string_view title, std::string_view text) {
    QMessageBox::warning(owner_, toQt(title), toQt(text));
}

}  // namespace aircaster
