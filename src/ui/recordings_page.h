#pragma once
// The Recordings settings page: the pre-recorded files, added through the import and removed
// with their copies. Both buttons act at once; Cancel does not undo them.
#include "ui/add_files.h"
#include "ui/property_page.h"
#include "ui/settings_services.h"

namespace aircaster {

constexpr int kIdRecordingsGroup = 131;
constexpr int kIdRecordingsText = 133;
constexpr int kIdRecordingList = 134;
constexpr int kIdAddRecordings = 138;
constexpr int kIdRemoveRecordings = 139;

class RecordingsPage : public PropertyPage {
public:
    explicit RecordingsPage(const SettingsServices& services)
        : services_(services), list_(*this, kIdRecordingList) {}

    static DialogTemplate layout();

    void onInit() override;
    void update() override;
    void onCommand(int id, CommandCode code) override;
    void onHelp() override;
    // Also runs update whenever the list reports a change of an item.
    bool dialogProc(QEvent* event) override;

private:
    void add();

    const SettingsServices& services_;
    ReportRecordingList list_;
};

}  // namespace aircaster
