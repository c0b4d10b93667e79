/*
 * Builds the settings sheet with its pages and runs it, alone or as the Settings command with the
 * steps that follow closing.
 */
#include "ui/settings_sheet.h"

#include "ui/firewall_prompt.h"
#include "ui/pictures.h"
#include "ui/text.h"

namespace aircaster {

// services_ is declared before sheet_, so it exists before the pages that receive it and is
// destroyed after the sheet that owns them.
SettingsSheet::SettingsSheet(SettingsServices services)
    : services_(std::move(services)),
      sheet_(toQt(kSettingsCaption)),
      general_(new GeneralPage(services_)),
      live_(new LivePage(services_)),
      recordings_(new RecordingsPage(services_)),
      other_(new OtherPage(services_)) {
    sheet_.setWindowIcon(programIcon());
    sheet_.addPage(general_);
    sheet_.addPage(live_);
    sheet_.addPage(recordings_);
    sheet_.addPage(other_);
}

bool SettingsSheet::run(QWidget* owner) {
    // The flags are passed again because setParent with a parent alone drops the window type,
    // which would embed the sheet in its owner.
    sheet_.setParent(owner, sheet_.windowFlags());
    return sheet_.run(0);
}

bool showSettings(QWidget* owner) {
    SettingsSheet sheet(systemSettingsServices());
    return sheet.run(owner);
}

bool showSettingsSheet(QWidget* owner, const std::function<void()>& applySettings) {
    const bool ok = showSettings(owner);
    confirmFirewallOnDesktop();
    if (applySettings) applySettings();
    return ok;
}

}  // namespace aircaster
