#include "ui/recordings_page.h"

#include <QTreeWidget>

#include "ui/control_utils.h"
#include "ui/list_group.h"
#include "ui/raw_settings_dialog.h"

namespace aircaster {

DialogTemplate RecordingsPage::layout() {
    return [](DialogWindow& w) {
        w.setWindowTitle("Recordings");
        addListGroup(w,
                     {kIdRecordingsGroup, "Recorded Audio Files", kIdRecordingsText,
                      "This list is for prerecorded audio. That is files which you have produced "
                      "in advance. You can load wav, mp3, aiff, wma and a number of other file "
                      "types using the Add option.",
                      kIdRecordingList, QAbstractItemView::ExtendedSelection},
                     {{kIdAddRecordings, "Add"}, {kIdRemoveRecordings, "Remove"}});
    };
}

void RecordingsPage::onInit() {
    setReportColumns(*this, kIdRecordingList, {"Name"}, {});
    refreshRecordingList(list_);
}

void RecordingsPage::update() {
    enableControl(*this, kIdRemoveRecordings, !selectedRows(*this, kIdRecordingList).empty());
}

bool RecordingsPage::dialogProc(QEvent* event) {
    if (event->type() == notifyEventType()) {
        auto* notify = static_cast<NotifyEvent*>(event);
        if (!notify->fromSheet && notify->code == NotifyCode::ItemChanged) update();
    }
    return PropertyPage::dialogProc(event);
}

void RecordingsPage::onCommand(int id, CommandCode) {
    if (id == kIdAddRecordings) {
        add();
    } else if (id == kIdRemoveRecordings) {
        removeRecordings(list_);
    }
}

void RecordingsPage::add() {
    QtFileChooser dialogChooser(window());
    FileChooser& chooser = services_.fileChooser ? *services_.fileChooser : dialogChooser;
    RawSettingsDialogPrompt prompt(window(), services_.openHelp);
    // The whole sheet waits while the import runs, not the page alone: its OK and Cancel
    // would otherwise end the sheet under the import.
    WindowProgressRunner runner(window() ? window()->window() : nullptr);
    addRecordings(chooser, prompt, runner, list_);
}

void RecordingsPage::onHelp() {
    services_.openHelp("recordings");
}

}  // namespace aircaster
