/*
 * Fills three combo boxes from the caller's record and, on OK, hands their contents to
 * acceptRawSettings, which either accepts them or supplies the message for a balloon at the rate
 * box. The dialog holds the record by reference, so the record must outlive it. The prompt class
 * runs one such dialog modally per call and returns whether it ended in OK.
 */
#include "ui/raw_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

#include "ui/balloon.h"
#include "ui/control_utils.h"
#include "ui/text.h"
#include "ui/text_list.h"

namespace aircaster {

RawSettingsDialog::RawSettingsDialog(RawAudioSettings& settings, std::string_view section,
                                     std::function<void(const std::string&)> openHelp,
                                     QWidget* owner)
    : HelpDialog(owner),
      settings_(settings),
      section_(section),
      openHelp_(std::move(openHelp)),
      format_(new QComboBox),
      rate_(new QComboBox),
      channels_(new QComboBox) {
    setWindowTitle("Codec Settings");
    format_->setObjectName("rawFormat");
    rate_->setObjectName("rawRate");
    channels_->setObjectName("rawChannels");
    rate_->setEditable(true);
    // With any other policy, Enter on a typed rate could add it to the list.
    rate_->setInsertPolicy(QComboBox::NoInsert);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Format"), 0, 0);
    grid->addWidget(format_, 0, 1);
    grid->addWidget(new QLabel("Sample"), 1, 0);
    grid->addWidget(rate_, 1, 1);
    grid->addWidget(new QLabel("Channels"), 2, 0);
    grid->addWidget(channels_, 2, 1);
    grid->addWidget(buttonRow(), 3, 0, 1, 2);

    fillDropDown(format_, textList(kRawCodecNames));
    setDropDownSelection(format_, settings_.codec);
    rate_->addItems(textList(kRawRateChoices));
    // A listed rate is also the list's current entry, so the arrows go on from it.
    const QString text = QString::number(settings_.sampleRate);
    // For an unlisted rate findText gives -1, which clears the edit field, so the text has to be
    // set afterwards.
    rate_->setCurrentIndex(rate_->findText(text));
    rate_->setEditText(text);
    fillDropDown(channels_, textList(kRawChannelChoices));
    // The list starts at one channel: 2 channels selects index 1.
    setDropDownSelection(channels_, settings_.channels - 1);
}

void RawSettingsDialog::accept() {
    std::string message;
    if (!acceptRawSettings(format_->currentIndex(), fromQt(rate_->currentText()),
                           channels_->currentIndex(), section_, settings_, message)) {
        // Returning without the base class's accept keeps the dialog open, so the rate can be
        // corrected.
        showBalloon(rate_, toQt(message));
        return;
    }
    HelpDialog::accept();
}

void RawSettingsDialog::showHelp() {
    // The Recordings page's help describes these settings.
    if (openHelp_) openHelp_("recordings");
}

bool RawSettingsDialogPrompt::show(RawAudioSettings& settings, std::string_view section) {
    RawSettingsDialog dialog(settings, section, openHelp_, owner_);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace aircaster
