#pragma once
// The desktop's parts of the "Add Files" flow of the recordings page: the open-file dialog on
// Qt's file dialog, the import run in the progress dialog, and the page's report list as the
// list of recordings.
#include <QStringList>
#include <functional>
#include <string>

#include "recordings/add_recordings.h"
#include "recordings/recording_list.h"

class QWidget;

namespace aircaster {

class ReportList;

// The dialog's filters in Qt's form: each name as given, with its patterns in a trailing
// "(...)" that the dialog hides ("*.*" is every file).
QStringList qtNameFilters(const std::vector<FileFilter>& filters);

class QtFileChooser : public FileChooser {
public:
    explicit QtFileChooser(QWidget* owner) : owner_(owner) {}
    bool choose(const FileChooserRequest& request, std::vector<std::string>& paths) override;

private:
    QWidget* owner_;
};

// Tasks run in the progress dialog owned by a window.
class WindowProgressRunner : public ProgressRunner {
public:
    explicit WindowProgressRunner(QWidget* owner) : owner_(owner) {}
    TaskResult runWithProgress(std::string_view title,
                               const std::function<TaskResult(ProgressPump&)>& task) override;

private:
    QWidget* owner_;
};

constexpr const char* kReplaceRecordingTitle = "Replace Recording";

// "A recording named TITLE already exists. Replace it with FILE?"
QString replaceRecordingQuestion(const std::string& title, const std::string& path);

// The replace question as a box owned by a window: Yes replaces, No leaves the file out,
// Cancel ends the add.
class BoxReplacePrompt : public ReplacePrompt {
public:
    explicit BoxReplacePrompt(QWidget* owner) : owner_(owner) {}
    ReplaceAnswer askReplace(const std::string& title, const std::string& path) override;

private:
    QWidget* owner_;
};

// A report list holding the titles of recordings.
class ReportRecordingList : public RecordingListView {
public:
    explicit ReportRecordingList(ReportList& list) : list_(list) {}
    void clear() override;
    void addTitle(const std::string& title) override;
    std::vector<std::string> selectedTitles() override;

private:
    ReportList& list_;
};

}  // namespace aircaster
