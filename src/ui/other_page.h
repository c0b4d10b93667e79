#pragma once
// The Other settings page: the banner that ASX playlists show in Windows Media Player, the
// built-in one or a custom picture with its own link. Written on OK only.
#include "ui/settings_page.h"
#include "ui/settings_services.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace aircaster {

class OtherPage : public SettingsPage {
    Q_OBJECT
public:
    explicit OtherPage(const SettingsServices& services, QWidget* parent = nullptr);

    void load() override;
    bool apply() override;
    void showHelp() override;

private:
    // The path and the link (with their labels) only while the custom banner is chosen.
    void updateControls();

    const SettingsServices& services_;
    QRadioButton* defaultBanner_;
    QRadioButton* customBanner_;
    QLineEdit* bannerPath_;
    QLabel* bannerPathLabel_;
    QLineEdit* bannerUrl_;
    QLabel* bannerUrlLabel_;
};

}  // namespace aircaster
