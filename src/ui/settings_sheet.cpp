#include "ui/settings_sheet.h"

#include "ui/firewall_prompt.h"
#include "ui/pictures.h"
#include "ui/property_sheet.h"
#include "ui/text.h"

namespace aircaster {

SettingsSheet::SettingsSheet(SettingsServices services)
    : services_(std::move(services)),
      general_(services_),
      live_(services_),
      recordings_(services_),
      other_(services_) {
    addSettingsPage(pages_, general_, GeneralPage::layout());
    addSettingsPage(pages_, live_, LivePage::layout());
    addSettingsPage(pages_, recordings_, RecordingsPage::layout());
    addSettingsPage(pages_, other_, OtherPage::layout());
}

bool SettingsSheet::run(QWidget* owner) {
    PropertySheet sheet(pages_, PropertySheet::Kind::Settings, owner, toQt(kSettingsCaption));
    sheet.setWindowIcon(programIcon());
    return sheet.run(0) == 1;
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
