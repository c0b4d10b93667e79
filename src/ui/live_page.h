#pragma once
// The Live settings page: the list of live sources, each edited in the Stream Input Settings
// dialog. Its buttons write at once; Cancel does not undo them.
#include <string_view>

#include "ui/property_page.h"
#include "ui/settings_services.h"

namespace aircaster {

constexpr int kIdLiveGroup = 120;
constexpr int kIdLiveText = 122;
constexpr int kIdSourceList = 123;
constexpr int kIdIncrease = 128;
constexpr int kIdDecrease = 129;
constexpr int kIdEditSource = 130;

constexpr std::string_view kMaxSourcesMessage =
    "You cannot add any more streaming audio sources as you have reached the maximum allowed.";
constexpr std::string_view kConfirmRemovalTitle = "Confirm Removal";
constexpr std::string_view kConfirmRemovalText =
    "Are you sure you want to remove this input stream?";

class LivePage : public PropertyPage {
public:
    explicit LivePage(const SettingsServices& services) : services_(services) {}

    static DialogTemplate layout();

    void onInit() override;
    void onCommand(int id, CommandCode code) override;
    void onHelp() override;

private:
    void fill();
    void increase();
    void decrease();
    void edit();

    const SettingsServices& services_;
};

}  // namespace aircaster
