/*
 * Carries the update check's questions and messages to the desktop helpers, turning their results
 * into the check's own types.
 */
#include "ui/update_dialogs.h"

#include "ui/message_boxes.h"
#include "ui/progress_task.h"
#include "ui/shell_open.h"
#include "ui/text.h"

namespace aircaster {

TaskResult WindowUpdateDialogs::runFetch(std::string_view title,
                                         const std::function<TaskResult(ProgressPump&)>& fetch) {
    // When the progress run yields no result at all, the check sees a failure.
    return runWithProgress(title, fetch, owner_).value_or(TaskResult::Failed);
}

void WindowUpdateDialogs::showInformation(std::string_view title, std::string_view text) {
    // The qualification is needed: the bare name would find this member, not the free function.
    aircaster::showInformation(owner_, toQt(title), toQt(text));
}

UpdateAnswer WindowUpdateDialogs::askYesNoCancel(std::string_view title, std::string_view text) {
    switch (aircaster::askYesNoCancel(owner_, toQt(title), toQt(text))) {
        case QMessageBox::Yes:
            return UpdateAnswer::Yes;
        case QMessageBox::No:
            return UpdateAnswer::No;
        // Any result other than Yes or No counts as Cancel.
        default:
            return UpdateAnswer::Cancel;
    }
}

bool WindowUpdateDialogs::openPage(const std::string& url) {
    return openDocument(url);
}

}  // namespace aircaster
