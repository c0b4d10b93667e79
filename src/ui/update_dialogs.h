#pragma once
// The update check's dialogs on the desktop: the progress window, the message boxes owned by the
// main window, and the browser through the desktop's opener.
#include <QWidget>

#include "shell/update_check.h"

namespace aircaster {

class WindowUpdateDialogs : public UpdateDialogs {
public:
    explicit WindowUpdateDialogs(QWidget* owner) : owner_(owner) {}
    TaskResult runFetch(std::string_view title,
                        const std::function<TaskResult(ProgressPump&)>& fetch) override;
    void showInformation(std::string_view title, std::string_view text) override;
    UpdateAnswer askYesNoCancel(std::string_view title, std::string_view text) override;
    bool openPage(const std::string& url) override;

private:
    QWidget* owner_;
};

}  // namespace aircaster
