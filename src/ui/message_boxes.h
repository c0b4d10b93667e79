#pragma once
// The message boxes of the desktop: questions with fixed titles, and the warnings a long task
// shows owned by its window.
#include <QMessageBox>
#include <QString>

#include "core/message_box.h"

namespace aircaster {

// Asks with the question icon and Yes, No and Cancel; the answer.
QMessageBox::StandardButton askYesNoCancel(QWidget* owner, const QString& title,
                                           const QString& text);
// Asks with the question icon and Yes and No; true for Yes.
bool askYesNo(QWidget* owner, const QString& title, const QString& text);
// Tells with the information icon and OK.
void showInformation(QWidget* owner, const QString& title, const QString& text);

// Warnings as warning boxes owned by a window.
class WindowMessageBox : public MessageBox {
public:
    explicit WindowMessageBox(QWidget* owner) : owner_(owner) {}
    void showWarning(std::string_view title, std::string_view text) override;

private:
    QWidget* owner_;
};

}  // namespace aircaster
