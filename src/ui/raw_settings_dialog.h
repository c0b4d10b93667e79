#pragma once
// The Codec Settings dialog: the sample rate, channel count and encoding of headerless files,
// asked when such files are added.
#include <functional>
#include <string>
#include <string_view>

#include "recordings/raw_settings_prompt.h"
#include "ui/help_dialog.h"

class QComboBox;

namespace aircaster {

class RawSettingsDialog : public HelpDialog {
    Q_OBJECT
public:
    // On OK the record is filled and saved to `section`.
    RawSettingsDialog(RawAudioSettings& settings, std::string_view section,
                      std::function<void(const std::string&)> openHelp, QWidget* owner = nullptr);

    // OK: a rate out of range is refused with a balloon at the rate field.
    void accept() override;
    void showHelp() override;

private:
    RawAudioSettings& settings_;
    std::string section_;
    std::function<void(const std::string&)> openHelp_;
    QComboBox* format_;
    QComboBox* rate_;
    QComboBox* channels_;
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
