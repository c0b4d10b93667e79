#pragma once
// "Aircaster Settings": the sheet of the four settings pages, General, Live, Recordings and
// Other. The pages write straight to the settings store; the engine takes the new values when
// it is asked to restart after the sheet has closed.
#include <functional>
#include <string_view>

#include "ui/general_page.h"
#include "ui/live_page.h"
#include "ui/other_page.h"
#include "ui/property_sheet.h"
#include "ui/recordings_page.h"

class QWidget;

namespace aircaster {

constexpr std::string_view kSettingsCaption = "Aircaster Settings";

class SettingsSheet {
public:
    explicit SettingsSheet(SettingsServices services);
    SettingsSheet(const SettingsSheet&) = delete;
    SettingsSheet& operator=(const SettingsSheet&) = delete;

    // Runs the sheet owned by `owner` from the first page; true when it closed with OK.
    bool run(QWidget* owner);

    PropertySheet& sheet() { return sheet_; }
    GeneralPage& general() { return *general_; }
    LivePage& live() { return *live_; }
    RecordingsPage& recordings() { return *recordings_; }
    OtherPage& other() { return *other_; }

private:
    SettingsServices services_;
    PropertySheet sheet_;
    // Owned by the sheet.
    GeneralPage* general_;
    LivePage* live_;
    RecordingsPage* recordings_;
    OtherPage* other_;
};

// The sheet with the system's services; true when it closed with OK.
bool showSettings(QWidget* owner);

// The Settings command of the main window: the sheet, then, whatever button closed it, the
// firewall prompt and `applySettings` (the engine host's restart request). True on OK.
bool showSettingsSheet(QWidget* owner, const std::function<void()>& applySettings);

}  // namespace aircaster
