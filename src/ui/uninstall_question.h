#pragma once
// The uninstaller's question in a window, for an uninstaller started with a display.
#include <QString>

class QWidget;

namespace aircaster {

// The question box: no owner, the error icon, Yes and No; true for Yes.
bool askUninstallQuestion(QWidget* owner, const QString& title, const QString& text);

// Runs the question in an application of its own; 1 for Yes, 0 for No.
int runUninstallQuestion(const char* title, const char* text);

}  // namespace aircaster
