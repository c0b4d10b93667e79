#include "ui/raw_settings_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "ui/balloon.h"
#include "ui/control_utils.h"
#include "ui/dialog_buttons.h"
#include "ui/text.h"
#include "ui/text_list.h"

namespace aircaster {

DialogTemplate RawSettingsDialog::layout() {
    return [](DialogWindow& w) {
        w.setWindowTitle("Codec Settings");
        auto* grid = new QGridLayout(&w);
        grid->addWidget(new QLabel("Format"), 0, 0);
        grid->addWidget(w.add(kIdRawFormat, new QComboBox), 0, 1);
        grid->addWidget(new QLabel("Sample"), 1, 0);
        auto* rate = w.add(kIdRawRate, new QComboBox);
        rate->setEditable(true);
        rate->setInsertPolicy(QComboBox::NoInsert);
        grid->addWidget(rate, 1, 1);
        grid->addWidget(new QLabel("Channels"), 2, 0);
        grid->addWidget(w.add(kIdRawChannels, new QComboBox), 2, 1);
        grid->addLayout(addOkCancelHelp(w), 3, 0, 1, 2);
    };
}

void RawSettingsDialog::onInit() {
    fillDropDown(*this, kIdRawFormat, textList(kRawCodecNames));
    setDropDownSelection(*this, kIdRawFormat, settings_.codec);
    if (auto* rate = controlAs<QComboBox>(kIdRawRate)) {
        rate->addItems(textList(kRawRateChoices));
        // A listed rate is also the list's current entry, so the arrows go on from it.
        const QString text = QString::number(settings_.sampleRate);
        rate->setCurrentIndex(rate->findText(text));
        rate->setEditText(text);
    }
    fillDropDown(*this, kIdRawChannels, textList(kRawChannelChoices));
    setDropDownSelection(*this, kIdRawChannels, settings_.channels - 1);
}

bool RawSettingsDialog::onOk() {
    std::string message;
    if (!acceptRawSettings(
            dropDownSelection(*this, kIdRawFormat), fromQt(controlText(*this, kIdRawRate)),
            dropDownSelection(*this, kIdRawChannels), section_, settings_, message)) {
        showBalloon(*this, kIdRawRate, toQt(message));
        return false;
    }
    return true;
}

void RawSettingsDialog::onHelp() {
    if (openHelp_) openHelp_("codec");
}

bool RawSettingsDialogPrompt::show(RawAudioSettings& settings, std::string_view section) {
    RawSettingsDialog dialog(settings, section, openHelp_);
    return runModal(dialog, owner_, RawSettingsDialog::layout());
}

}  // namespace aircaster
