#pragma once
// The "Stream Input Settings" dialog: the name and the sound-input device of one live source.
#include <string_view>

#include "ui/help_dialog.h"
#include "ui/settings_services.h"

class QComboBox;
class QLineEdit;

namespace aircaster {

constexpr std::string_view kStreamNameMissingMessage = "Please enter the name of the stream";

class StreamInputDialog : public HelpDialog {
    Q_OBJECT
public:
    // `source` is the 0-based number of the source; its settings keys use source + 1.
    StreamInputDialog(int source, const SettingsServices& services, QWidget* owner = nullptr);

    // OK: an empty name (blanks count as empty) is refused with a balloon at the field;
    // otherwise the name and the device are written and the dialog closes.
    void accept() override;
    void showHelp() override;

private:
    int source_;
    const SettingsServices& services_;
    QLineEdit* name_;
    QComboBox* device_;
};

// Edits source `source` in a modal dialog owned by `owner`; true when it ended with OK.
bool editStreamInput(QWidget* owner, int source, const SettingsServices& services);

}  // namespace aircaster
