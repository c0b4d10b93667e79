/*
 * Shows the recordings in a list and connects its two buttons and its selection signal to the
 * page's methods. The importing, listing and deleting are done by shared functions, which reach
 * the list widget through list_; the page supplies the chooser, the prompts and the progress
 * runner. After each such call updateControls brings the Remove button in line with the selection.
 */
#include "ui/recordings_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/control_utils.h"
#include "ui/list_group.h"
#include "ui/message_boxes.h"
#include "ui/raw_settings_dialog.h"
#include "ui/report_list.h"

namespace aircaster {

QString removeRecordingsQuestion(size_t count) {
    // The cast settles on one overload of arg, whatever type size_t is on the platform.
    return count == 1 ? QString("Remove 1 recording?")
                      : QString("Remove %1 recordings?").arg(static_cast<qulonglong>(count));
}

// list_ is built from *recordings_, so recordings_ must stay declared before list_ in the class.
// The page keeps a reference to services, which must therefore outlive it.
RecordingsPage::RecordingsPage(const SettingsServices& services, QWidget* parent)
    : SettingsPage("Recordings", parent),
      services_(services),
      recordings_(new ReportList(QAbstractItemView::ExtendedSelection)),
      list_(*recordings_) {
    recordings_->setObjectName("recordingList");
    auto* group = new ListGroup("Recorded Audio Files",
                                "This list is for prerecorded audio. That is files which you have "
                                "produced in advance. You can load wav, mp3, aiff, wma and a "
                                "number of other file types using the Add option.",
                                recordings_, this);
    group->setObjectName("recordingsGroup");
    group->text()->setObjectName("recordingsText");
    add_ = group->addButton("Add", "addRecordings");
    remove_ = group->addButton("Remove", "removeRecordings");
    auto* page = new QVBoxLayout(this);
    page->addWidget(group);
    connect(add_, &QPushButton::clicked, this, &RecordingsPage::add);
    connect(remove_, &QPushButton::clicked, this, &RecordingsPage::remove);
    connect(recordings_, &QTreeWidget::itemSelectionChanged, this, &RecordingsPage::updateControls);
}

void RecordingsPage::load() {
    recordings_->setColumns({"Name"}, {});
    refreshRecordingList(list_);
    updateControls();
}

void RecordingsPage::updateControls() {
    enableControl(remove_, !recordings_->selectedRows().empty());
}

void RecordingsPage::add() {
    QtFileChooser dialogChooser(this);
    // A chooser given in the services takes the place of the Qt dialog, which lets tests answer
    // without one.
    FileChooser& chooser = services_.fileChooser ? *services_.fileChooser : dialogChooser;
    RawSettingsDialogPrompt prompt(this, services_.openHelp);
    // The whole sheet waits while the import runs, not the page alone: its OK and Cancel
    // would otherwise end the sheet under the import.
    WindowProgressRunner runner(window());
    BoxReplacePrompt replace(this);
    // The prompts and the runner are locals, so nothing may keep hold of them after this call.
    addRecordings(chooser, prompt, runner, list_, nullptr, &replace);
    updateControls();
}

void RecordingsPage::remove() {
    const size_t count = list_.selectedTitles().size();
    // Without this the question could read "Remove 0 recordings?".
    if (count == 0) return;
    // The copies go at once and for good: Cancel of the sheet cannot bring them back.
    if (!askYesNo(this, kRemoveRecordingsTitle, removeRecordingsQuestion(count))) return;
    removeRecordings(list_);
    updateControls();
}

void RecordingsPage::showHelp() {
    services_.openHelp("recordings");
}

}  // namespace aircaster
