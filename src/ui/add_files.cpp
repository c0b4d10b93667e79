/*
 * Adapts Qt's dialogs and the report list to the interfaces that the add flow works against. The
 * chooser turns a request into a file dialog and hands back paths, the runner and the prompt
 * reduce their boxes to a result or an answer, and the list keeps each title twice: as shown text
 * and as raw bytes. The owner widgets and the list are borrowed, so they must outlive these
 * adapters.
 */
#include "ui/add_files.h"

#include <QFileDialog>
#include <QTreeWidget>

#include "core/path_names.h"
#include "ui/message_boxes.h"
#include "ui/progress_task.h"
#include "ui/report_list.h"
#include "ui/text.h"

namespace aircaster {

namespace {

// Every file: what "*.*" means to the user, whatever the name looks like here.
constexpr std::string_view kAllFilesPattern = "*.*";
constexpr int kTitleRole = Qt::UserRole;

}  // namespace

QStringList qtNameFilters(const std::vector<FileFilter>& filters) {
    QStringList out;
    for (const FileFilter& f : filters) {
        QString patterns = f.patterns == kAllFilesPattern ? QString("*") : toQt(f.patterns);
        // Qt separates patterns by spaces: "*.mp3;*.wav" under the name "Audio" becomes "Audio
        // (*.mp3 *.wav)".
        patterns.replace(';', ' ');
        out << toQt(f.name) + " (" + patterns + ")";
    }
    return out;
}

bool QtFileChooser::choose(const FileChooserRequest& request, std::vector<std::string>& paths) {
    QFileDialog dialog(owner_, toQt(request.title), toQt(request.startFolder));
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(toQt(request.defaultExtension));
    const QStringList filters = qtNameFilters(request.filters);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted) return false;
    // Cleared only after the user accepts, so a cancelled dialog leaves the caller's paths as they
    // were.
    paths.clear();
    for (const QString& file : dialog.selectedFiles()) paths.push_back(fromQt(file));
    return !paths.empty();
}

TaskResult WindowProgressRunner::runWithProgress(
    std::string_view title, const std::function<TaskResult(ProgressPump&)>& task) {
    // A run that yields no result counts as failed, the same value that is passed in as the last
    // argument.
    return aircaster::runWithProgress(title, task, owner_, TaskResult::Failed)
        .value_or(TaskResult::Failed);
}

QString replaceRecordingQuestion(const std::string& title, const std::string& path) {
    // Both texts go into one arg() call, which substitutes them in a single pass. With chained
    // calls, a title containing "%2" would itself be filled in.
    return QString("A recording named \"%1\" already exists. Replace it with %2?")
        .arg(toQt(title), toQt(std::string(fileNameOf(path))));
}

ReplaceAnswer BoxReplacePrompt::askReplace(const std::string& title, const std::string& path) {
    switch (askYesNoCancel(owner_, kReplaceRecordingTitle, replaceRecordingQuestion(title, path))) {
        case QMessageBox::Yes:
            return ReplaceAnswer::Replace;
        case QMessageBox::No:
            return ReplaceAnswer::Skip;
        // Whatever is neither Yes nor No ends the add, so no file is replaced without a clear Yes.
        default:
            return ReplaceAnswer::Cancel;
    }
}

void ReportRecordingList::clear() {
    list_.clear();
}

void ReportRecordingList::addTitle(const std::string& title) {
    const int row = list_.addRow({toQt(title)});
    // A file name need not be UTF-8: the title's own bytes name the copies to remove.
    list_.topLevelItem(row)->setData(0, kTitleRole, QByteArray::fromStdString(title));
}

std::vector<std::string> ReportRecordingList::selectedTitles() {
    std::vector<std::string> titles;
    for (int row : list_.selectedRows()) {
        // Reads the stored bytes, not the shown text, which may have lost bytes that are not valid
        // UTF-8.
        titles.push_back(list_.topLevelItem(row)->data(0, kTitleRole).toByteArray().toStdString());
    }
    return titles;
}

}  // namespace aircaster
