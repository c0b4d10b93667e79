#pragma once
// The Recordings settings page: the pre-recorded files, added through the import and removed
// with their copies. Both buttons act at once, Remove after a question; Cancel does not undo
// them.
#include <QString>

#include "ui/add_files.h"
#include "ui/settings_page.h"
#include "ui/settings_services.h"

class QPushButton;

namespace aircaster {

constexpr const char* kRemoveRecordingsTitle = "Confirm Removal";

// "Remove 1 recording?", "Remove 3 recordings?"
QString removeRecordingsQuestion(size_t count);

class ReportList;

class RecordingsPage : public SettingsPage {
    Q_OBJECT
public:
    explicit RecordingsPage(const SettingsServices& services, QWidget* parent = nullptr);

    void load() override;
    void showHelp() override;

private:
    // "Remove" only while a row is selected.
    void updateControls();
    void add();
    // Asks, then deletes the selected recordings' copies.
    void remove();

    const SettingsServices& services_;
    ReportList* recordings_;
    QPushButton* add_;
    QPushButton* remove_;
    ReportRecordingList list_;
};

}  // namespace aircaster
