#include "ui/stream_input_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/setting_names.h"
#include "core/settings.h"
#include "ui/balloon.h"
#include "ui/control_utils.h"
#include "ui/dialog_buttons.h"
#include "ui/text.h"

namespace aircaster {

namespace {

std::string deviceKey(int source) {
    return setting::numberedKey(setting::kLiveDevicePrefix, source + 1);
}

}  // namespace

DialogTemplate StreamInputDialog::layout() {
    return [](DialogWindow& w) {
        w.setWindowTitle("Stream Input Settings");
        auto* grid = new QGridLayout(&w);
        grid->addWidget(w.add(kIdStreamNameLabel, new QLabel("Stream Name")), 0, 0);
        grid->addWidget(w.add(kIdStreamName, new QLineEdit), 0, 1);
        grid->addWidget(w.add(kIdSoundInLabel, new QLabel("Sound In Device")), 1, 0);
        auto* device = w.add(kIdSoundInDevice, new QComboBox);
        device->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        device->setMinimumContentsLength(24);
        grid->addWidget(device, 1, 1);
        auto* volume = w.add(kIdVolumeControl, new QPushButton("Open Volume Control"));
        volume->setAutoDefault(false);
        grid->addWidget(volume, 2, 1, Qt::AlignLeft);
        grid->addLayout(addOkCancelHelp(w), 3, 0, 1, 2);
    };
}

void StreamInputDialog::onInit() {
    setControlText(*this, kIdStreamName, toQt(liveSourceName(source_ + 1)));
    QStringList devices;
    const int count = services_.deviceCount();
    for (int device = 0; device <= count; ++device) devices << toQt(services_.deviceName(device));
    fillDropDown(*this, kIdSoundInDevice, devices);
    setDropDownSelection(
        *this, kIdSoundInDevice,
        readInt(setting::kLiveSection, deviceKey(source_), setting::kDefaultLiveDevice));
}

void StreamInputDialog::onCommand(int id, CommandCode) {
    if (id == kIdVolumeControl) services_.openMixer();
}

bool StreamInputDialog::onOk() {
    const QString name = controlText(*this, kIdStreamName).trimmed();
    if (name.isEmpty()) {
        showBalloon(*this, kIdStreamName, toQt(kStreamNameMissingMessage));
        return false;
    }
    writeText(setting::kLiveSection, setting::numberedKey(setting::kLiveNamePrefix, source_ + 1),
              fromQt(name));
    // A stored device that is not in the list now (unplugged) shows no selection; it is kept,
    // so that renaming the stream does not take the source's device away.
    const int device = dropDownSelection(*this, kIdSoundInDevice);
    if (device >= 0) writeInt(setting::kLiveSection, deviceKey(source_), device);
    return true;
}

void StreamInputDialog::onHelp() {
    services_.openHelp("source");
}

bool editStreamInput(QWidget* owner, int source, const SettingsServices& services) {
    StreamInputDialog dialog(source, services);
    return runModal(dialog, owner, StreamInputDialog::layout());
}

}  // namespace aircaster
