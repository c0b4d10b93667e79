#pragma once
// The Live settings page: the list of live sources, each edited in the Stream Input Settings
// dialog. Its buttons write at once; Cancel does not undo them.
#include <string_view>

#include "ui/settings_page.h"
#include "ui/settings_services.h"

class QPushButton;

namespace aircaster {

class ReportList;

constexpr std::string_view kMaxSourcesMessage =
    "You cannot add any more streaming audio sources as you have reached the maximum allowed.";
constexpr std::string_view kConfirmRemovalTitle = "Confirm Removal";
constexpr std::string_view kConfirmRemovalText =
    "Are you sure you want to remove this input stream?";

class LivePage : public SettingsPage {
    Q_OBJECT
public:
    explicit LivePage(const SettingsServices& services, QWidget* parent = nullptr);

    void load() override;
    void showHelp() override;

private:
    void fill();
    // "Increase": a new source after the last, edited first; at most kLiveSourceCount.
    void increase();
    // "Decrease": the last source goes; the only one only after a question.
    void decrease();
    // "Edit": the selected source.
    void edit();

    const SettingsServices& services_;
    ReportList* sources_;
    QPushButton* increase_;
    QPushButton* decrease_;
    QPushButton* edit_;
};

}  // namespace aircaster
