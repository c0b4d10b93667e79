/*
 * Lets the user edit one live source. The constructor fills the fields from the settings and the
 * device list of the services, and accept checks the name and writes both values back before it
 * closes the dialog. A device is stored as its position in the drop-down list, so the list must be
 * filled in device order.
 */
#include "ui/stream_input_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/setting_names.h"
#include "core/settings.h"
#include "ui/balloon.h"
#include "ui/control_utils.h"
#include "ui/text.h"

namespace aircaster {

namespace {

// The source counts from 0 and the keys from 1: source 0 uses the key numbered 1.
std::string deviceKey(int source) {
    return setting::numberedKey(setting::kLiveDevicePrefix, source + 1);
}

}  // namespace

// `services` is kept by reference and used by later clicks, so it must outlive the dialog.
StreamInputDialog::StreamInputDialog(int source, const SettingsServices& services, QWidget* owner)
    : HelpDialog(owner),
      source_(source),
      services_(services),
      name_(new QLineEdit),
      device_(new QComboBox) {
    setWindowTitle("Stream Input Settings");
    name_->setObjectName("streamName");
    device_->setObjectName("soundInDevice");
    // The width follows the 24 characters set below, so a long device name does not stretch the
    // dialog.
    device_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    device_->setMinimumContentsLength(24);
    auto* volume = new QPushButton("Open Volume Control");
    volume->setObjectName("volumeControl");
    // Push buttons in a dialog are auto-default; without this, Enter could open the volume
    // control.
    volume->setAutoDefault(false);
    auto* nameLabel = new QLabel("Stream Name");
    nameLabel->setObjectName("streamNameLabel");
    auto* deviceLabel = new QLabel("Sound In Device");
    deviceLabel->setObjectName("soundInLabel");
    auto* grid = new QGridLayout(this);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(deviceLabel, 1, 0);
    grid->addWidget(device_, 1, 1);
    grid->addWidget(volume, 2, 1, Qt::AlignLeft);
    grid->addWidget(buttonRow(), 3, 0, 1, 2);
    connect(volume, &QPushButton::clicked, this, [this] { services_.openMixer(); });

    name_->setText(toQt(liveSourceName(source_ + 1)));
    QStringList devices;
    const int count = services_.deviceCount();
    // The end is included: with a count of 2 the list gets devices 0, 1 and 2, and each index
    // equals its device number.
    for (int device = 0; device <= count; ++device) devices << toQt(services_.deviceName(device));
    fillDropDown(device_, devices);
    setDropDownSelection(
        device_, readInt(setting::kLiveSection, deviceKey(source_), setting::kDefaultLiveDevice));
}

void StreamInputDialog::accept() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        showBalloon(name_, toQt(kStreamNameMissingMessage));
        // Returning without HelpDialog::accept keeps the dialog open, with nothing written yet.
        return;
    }
    writeText(setting::kLiveSection, setting::numberedKey(setting::kLiveNamePrefix, source_ + 1),
              fromQt(name));
    // A stored device that is not in the list now (unplugged) shows no selection; it is kept,
    // so that renaming the stream does not take the source's device away.
    const int device = device_->currentIndex();
    if (device >= 0) writeInt(setting::kLiveSection, deviceKey(source_), device);
    HelpDialog::accept();
}

void StreamInputDialog::showHelp() {
    services_.openHelp("source");
}

bool editStreamInput(QWidget* owner, int source, const SettingsServices& services) {
    StreamInputDialog dialog(source, services, owner);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace aircaster
