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

DialogTemplate OtherPage::layout() {
    return [](DialogWindow& w) {
        w.setWindowTitle("Other");
        auto* page = new QVBoxLayout(&w);
        auto* group =
            w.add(kIdBannerGroup, new QGroupBox("Windows Media Player (Special Options)", &w));
        auto* grid = new QGridLayout(group);
        grid->addWidget(
            w.add(kIdDefaultBanner, new QRadioButton("Use the default Aircaster banner")), 0, 0, 1,
            2);
        grid->addWidget(
            w.add(kIdCustomBanner, new QRadioButton("Use a custom banner file (jpg 194 x 32)")), 1,
            0, 1, 2);
        grid->addWidget(w.add(kIdBannerPathLabel, new QLabel("File Path")), 2, 0);
        grid->addWidget(w.add(kIdBannerPath, new QLineEdit), 2, 1);
        grid->addWidget(w.add(kIdBannerUrlLabel, new QLabel("Click URL")), 3, 0);
        grid->addWidget(w.add(kIdBannerUrl, new QLineEdit), 3, 1);
        page->addWidget(group);
        page->addStretch(1);
    };
}

void OtherPage::onInit() {
    const bool custom = readBool(setting::kCustomAsxBanner);
    setCheck(*this, kIdCustomBanner, custom);
    setCheck(*this, kIdDefaultBanner, !custom);
    setControlText(*this, kIdBannerPath, toQt(readText(setting::kCustomAsxBannerPath)));
    // A link never stored shows the publisher's home page.
    const std::string home = readText(setting::kPublisherHomePage);
    setControlText(*this, kIdBannerUrl,
                   toQt(readText(setting::kCustomAsxBannerUrl.section,
                                 setting::kCustomAsxBannerUrl.key, home)));
}

void OtherPage::update() {
    enableControls(*this, kIdBannerPath, kIdBannerUrlLabel, isChecked(*this, kIdCustomBanner));
}

bool OtherPage::onOk() {
    writeBool(setting::kCustomAsxBanner, isChecked(*this, kIdCustomBanner));
    writeText(setting::kCustomAsxBannerPath, fromQt(controlText(*this, kIdBannerPath)));
    writeText(setting::kCustomAsxBannerUrl, fromQt(controlText(*this, kIdBannerUrl).trimmed()));
    return true;
}

void OtherPage::onHelp() {
    services_.openHelp("other");
}

}  // namespace aircaster
