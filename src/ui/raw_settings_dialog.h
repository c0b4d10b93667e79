#pragma once
// The Codec Settings dialog: the sample rate, channel count and encoding of headerless files,
// asked when such files are added.
#include <functional>
#include <string>
#include <string_view>

#include "audio/raw_audio_settings.h"
#include "ui/dialog.h"

namespace aircaster {

constexpr int kIdRawFormat = 101;
constexpr int kIdRawRate = 102;
constexpr int kIdRawChannels = 103;

class RawSettingsDialog : public Dialog {
public:
    // On OK the record is filled and saved to `section`.
    RawSettingsDialog(RawAudioSettings& settings, std::string_view section,
                      std::function<void(const std::string&)> openHelp)
        : settings_(settings), section_(section), openHelp_(std::move(openHelp)) {}

    static DialogTemplate layout();

    void onInit() override;
    bool onOk() override;
    void onHelp() override;

private:
    RawAudioSettings& settings_;
    std::string section_;
    std::function<void(const std::string&)> openHelp_;
};

// The prompt of the add operation, as the Codec Settings dialog owned by `owner`.
class RawSettingsDialogPrompt : public RawSettingsPrompt {
public:
    RawSettingsDialogPrompt(QWidget* owner, std::function<void(const std::string&)> openHelp)
        : owner_(owner), openHelp_(std::move(openHelp)) {}
    bool show(RawAudioSettings& settings, std::string_view section) override;

private:
    QWidget* owner_;
    std::function<void(const std::string&)> openHelp_;
};

}  // namespace aircaster
