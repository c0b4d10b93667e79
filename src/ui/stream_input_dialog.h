#pragma once
// The "Stream Input Settings" dialog: the name and the sound-input device of one live source.
#include <string_view>

#include "ui/dialog.h"
#include "ui/settings_services.h"

namespace aircaster {

constexpr int kIdStreamName = 101;
constexpr int kIdStreamNameLabel = 102;
constexpr int kIdSoundInDevice = 103;
constexpr int kIdSoundInLabel = 104;
constexpr int kIdVolumeControl = 105;

constexpr std::string_view kStreamNameMissingMessage = "Please enter the name of the stream";

class StreamInputDialog : public Dialog {
public:
    // `source` is the 0-based number of the source; its settings keys use source + 1.
    StreamInputDialog(int source, const SettingsServices& services)
        : source_(source), services_(services) {}

    static DialogTemplate layout();

    void onInit() override;
    void onCommand(int id, CommandCode code) override;
    bool onOk() override;
    void onHelp() override;

private:
    int source_;
    const SettingsServices& services_;
};

// Edits source `source` in a modal dialog owned by `owner`; true when it ended with OK.
bool editStreamInput(QWidget* owner, int source, const SettingsServices& services);

}  // namespace aircaster
