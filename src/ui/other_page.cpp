/*
 * Moves the banner settings between the settings store and a group of radio buttons and text
 * fields. load() copies the stored values into the controls, the custom button's toggled signal
 * keeps the path and link fields enabled or disabled to match, and apply() writes the values back.
 * Changes stay in the controls until apply() runs.
 */
#include "ui/other_page.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/setting_names.h"
#include "core/settings.h"
#include "ui/control_utils.h"
#include "ui/text.h"

namespace aircaster {

OtherPage::OtherPage(const SettingsServices& services, QWidget* parent)
    : SettingsPage("Other", parent),
      services_(services),
      defaultBanner_(new QRadioButton("Use the default Aircaster banner")),
      customBanner_(new QRadioButton("Use a custom banner file (jpg 194 x 32)")),
      bannerPath_(new QLineEdit),
      bannerPathLabel_(new QLabel("File Path")),
      bannerUrl_(new QLineEdit),
      bannerUrlLabel_(new QLabel("Click URL")) {
    defaultBanner_->setObjectName("defaultBanner");
    customBanner_->setObjectName("customBanner");
    bannerPath_->setObjectName("bannerPath");
    bannerPathLabel_->setObjectName("bannerPathLabel");
    bannerUrl_->setObjectName("bannerUrl");
    bannerUrlLabel_->setObjectName("bannerUrlLabel");
    auto* page = new QVBoxLayout(this);
    auto* group = new QGroupBox("Windows Media Player (Special Options)", this);
    group->setObjectName("bannerGroup");
    auto* grid = new QGridLayout(group);
    grid->addWidget(defaultBanner_, 0, 0, 1, 2);
    grid->addWidget(customBanner_, 1, 0, 1, 2);
    grid->addWidget(bannerPathLabel_, 2, 0);
    grid->addWidget(bannerPath_, 2, 1);
    grid->addWidget(bannerUrlLabel_, 3, 0);
    grid->addWidget(bannerUrl_, 3, 1);
    page->addWidget(group);
    page->addStretch(1);
    // One connection is enough: the buttons share the group box as parent, so Qt unchecks the
    // custom one when the default one is chosen, and that toggles it too.
    connect(customBanner_, &QRadioButton::toggled, this, &OtherPage::updateControls);
}

void OtherPage::load() {
    const bool custom = readBool(setting::kCustomAsxBanner);
    customBanner_->setChecked(custom);
    defaultBanner_->setChecked(!custom);
    bannerPath_->setText(toQt(readText(setting::kCustomAsxBannerPath)));
    // A link never stored shows the publisher's home page.
    const std::string home = readText(setting::kPublisherHomePage);
    // The home page is just the fallback of this read, but apply() stores whatever the field
    // shows, so OK turns it into the stored link.
    bannerUrl_->setText(toQt(
        readText(setting::kCustomAsxBannerUrl.section, setting::kCustomAsxBannerUrl.key, home)));
    // setChecked() emits toggled only on a change. A new page that loads "default" sees none, and
    // its fields would stay enabled without this call.
    updateControls();
}

void OtherPage::updateControls() {
    const bool custom = customBanner_->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(bannerPath_), static_cast<QWidget*>(bannerPathLabel_),
          static_cast<QWidget*>(bannerUrl_), static_cast<QWidget*>(bannerUrlLabel_)}) {
        enableControl(control, custom);
    }
}

bool OtherPage::apply() {
    writeBool(setting::kCustomAsxBanner, customBanner_->isChecked());
    writeText(setting::kCustomAsxBannerPath, fromQt(bannerPath_->text()));
    // The link is trimmed, the path is kept as typed. Both are written even while the default
    // banner is chosen.
    writeText(setting::kCustomAsxBannerUrl, fromQt(bannerUrl_->text().trimmed()));
    return true;
}

void OtherPage::showHelp() {
    services_.openHelp("other");
}

}  // namespace aircaster
