#pragma once
// The Other settings page: the banner that ASX playlists show in Windows Media Player, the
// built-in one or a custom picture with its own link. Written on OK only.
#include "ui/property_page.h"
#include "ui/settings_services.h"

namespace aircaster {

constexpr int kIdBannerGroup = 140;
constexpr int kIdDefaultBanner = 142;
constexpr int kIdCustomBanner = 143;
constexpr int kIdBannerPath = 144;
constexpr int kIdBannerPathLabel = 145;
constexpr int kIdBannerUrl = 146;
constexpr int kIdBannerUrlLabel = 147;

class OtherPage : public PropertyPage {
public:
    explicit OtherPage(const SettingsServices& services) : services_(services) {}

    static DialogTemplate layout();

    void onInit() override;
    void update() override;
    bool onOk() override;
    void onHelp() override;

private:
    const SettingsServices& services_;
};

}  // namespace aircaster
