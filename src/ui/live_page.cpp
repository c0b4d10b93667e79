/*
 * Lists the numbered sources held in the settings and changes them through three buttons. The
 * number of sources is stored apart from their names and devices, so adding and removing write
 * just that number here, and the dialog deals with the rest. The page keeps no copy of the
 * sources: `fill` rebuilds the rows from the settings after a change. Rows and the dialog's
 * argument count from 0, the settings' keys from 1.
 */
#include "ui/live_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/setting_names.h"
#include "core/settings.h"
#include "live/live_source.h"
#include "ui/list_group.h"
#include "ui/message_boxes.h"
#include "ui/report_list.h"
#include "ui/stream_input_dialog.h"
#include "ui/text.h"

namespace aircaster {

namespace {

constexpr int kNameColumnPercent = 50;

}  // namespace

// `services` is held by reference and has to outlive the page. The list stays empty until `load`
// runs.
LivePage::LivePage(const SettingsServices& services, QWidget* parent)
    : SettingsPage("Live", parent),
      services_(services),
      sources_(new ReportList(QAbstractItemView::SingleSelection)) {
    sources_->setObjectName("sourceList");
    auto* group = new ListGroup("Live Audio Streams",
                                "This list is for real live sound input through the sound in "
                                "socket or other sound devices connected to this computer. You "
                                "can add multiple sound devices to stream multiple sources.",
                                sources_, this);
    group->setObjectName("liveGroup");
    group->text()->setObjectName("liveText");
    increase_ = group->addButton("Increase", "increase");
    decrease_ = group->addButton("Decrease", "decrease");
    edit_ = group->addButton("Edit", "editSource");
    auto* page = new QVBoxLayout(this);
    page->addWidget(group);
    connect(increase_, &QPushButton::clicked, this, &LivePage::increase);
    connect(decrease_, &QPushButton::clicked, this, &LivePage::decrease);
    connect(edit_, &QPushButton::clicked, this, &LivePage::edit);
}

void LivePage::load() {
    sources_->setColumns({"Name", "Device"}, {kNameColumnPercent});
    fill();
}

void LivePage::fill() {
    sources_->clear();
    const int count = configuredSourceCount();
    for (int source = 1; source <= count; ++source) {
        const int device =
            readInt(setting::kLiveSection, setting::numberedKey(setting::kLiveDevicePrefix, source),
                    setting::kDefaultLiveDevice);
        sources_->addRow({toQt(liveSourceName(source)), toQt(services_.deviceName(device))});
    }
    // Selects the last row, the one Decrease would remove. With no sources the argument is -1,
    // which is no row.
    sources_->selectOnly(count - 1);
}

void LivePage::increase() {
    const int count = configuredSourceCount();
    if (count >= kLiveSourceCount) {
        showFieldError(increase_, toQt(kMaxSourcesMessage));
        return;
    }
    // `count` is the new source's index from 0: with 2 sources the dialog edits source 3. The
    // number is written after OK, so a cancelled dialog adds nothing.
    if (!editStreamInput(this, count, services_)) return;
    writeInt(setting::kLiveSources, count + 1);
    fill();
}

void LivePage::decrease() {
    const int count = configuredSourceCount();
    if (count == 0) return;
    // The question is evaluated for a single source alone. No and Cancel both keep it.
    if (count == 1 && askYesNoCancel(this, toQt(kConfirmRemovalTitle), toQt(kConfirmRemovalText)) !=
                          QMessageBox::Yes) {
        return;
    }
    // The source's name and device stay stored for when a source is added again.
    writeInt(setting::kLiveSources, count - 1);
    fill();
}

void LivePage::edit() {
    // Read before the dialog and `fill`, because clearing the list loses the selection.
    const std::vector<int> rows = sources_->selectedRows();
    if (rows.empty()) return;
    const int row = rows.front();
    if (!editStreamInput(this, row, services_)) return;
    fill();
    // `fill` has just selected the last row, so the edited one is selected again.
    sources_->selectOnly(row);
}

void LivePage::showHelp() {
    services_.openHelp("live");
}

}  // namespace aircaster
