#include "ui/live_page.h"

#include <QTreeWidget>

#include "core/setting_names.h"
#include "core/settings.h"
#include "live/live_source.h"
#include "ui/balloon.h"
#include "ui/control_utils.h"
#include "ui/list_group.h"
#include "ui/message_boxes.h"
#include "ui/stream_input_dialog.h"
#include "ui/text.h"

namespace aircaster {

namespace {

constexpr int kNameColumnPercent = 50;

}  // namespace

DialogTemplate LivePage::layout() {
    return [](DialogWindow& w) {
        w.setWindowTitle("Live");
        addListGroup(
            w,
            {kIdLiveGroup, "Live Audio Streams", kIdLiveText,
             "This list is for real live sound input through the sound in socket or "
             "other sound devices connected to this computer. You can add multiple "
             "sound devices to stream multiple sources.",
             kIdSourceList, QAbstractItemView::SingleSelection},
            {{kIdIncrease, "Increase"}, {kIdDecrease, "Decrease"}, {kIdEditSource, "Edit"}});
    };
}

void LivePage::onInit() {
    setReportColumns(*this, kIdSourceList, {"Name", "Device"}, {kNameColumnPercent});
    fill();
}

void LivePage::fill() {
    clearReportRows(*this, kIdSourceList);
    const int count = configuredSourceCount();
    for (int source = 1; source <= count; ++source) {
        const int device =
            readInt(setting::kLiveSection, setting::numberedKey(setting::kLiveDevicePrefix, source),
                    setting::kDefaultLiveDevice);
        addReportRow(*this, kIdSourceList,
                     {toQt(liveSourceName(source)), toQt(services_.deviceName(device))});
    }
    selectOnlyRow(*this, kIdSourceList, count - 1);
}

void LivePage::onCommand(int id, CommandCode) {
    switch (id) {
        case kIdIncrease:
            increase();
            break;
        case kIdDecrease:
            decrease();
            break;
        case kIdEditSource:
            edit();
            break;
        default:
            break;
    }
}

void LivePage::increase() {
    const int count = configuredSourceCount();
    if (count >= kLiveSourceCount) {
        showFieldError(*this, kIdIncrease, toQt(kMaxSourcesMessage));
        return;
    }
    if (!editStreamInput(window(), count, services_)) return;
    writeInt(setting::kLiveSources, count + 1);
    fill();
}

void LivePage::decrease() {
    const int count = configuredSourceCount();
    if (count == 0) return;
    if (count == 1 && askYesNoCancel(window(), toQt(kConfirmRemovalTitle),
                                     toQt(kConfirmRemovalText)) != QMessageBox::Yes) {
        return;
    }
    // The source's name and device stay stored for when a source is added again.
    writeInt(setting::kLiveSources, count - 1);
    fill();
}

void LivePage::edit() {
    const std::vector<int> rows = selectedRows(*this, kIdSourceList);
    if (rows.empty()) return;
    const int row = rows.front();
    if (!editStreamInput(window(), row, services_)) return;
    fill();
    selectOnlyRow(*this, kIdSourceList, row);
}

void LivePage::onHelp() {
    services_.openHelp("live");
}

}  // namespace aircaster
