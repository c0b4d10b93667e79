/*
 * Shows settings pages as tabs and decides when each is filled, written and asked about closing.
 * pages_ and loaded_ share the index of the tabs. pageShown() fills a page the first time it
 * shows, and accept() asks only the pages so marked. Pages are added before run(), which returns
 * false at once when there are none.
 */
#include "ui/property_sheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/settings_page.h"

namespace aircaster {

PropertySheet::PropertySheet(const QString& caption, QWidget* owner)
    : QDialog(owner), tabs_(new QTabWidget(this)) {
    setWindowTitle(caption);
    tabs_->setObjectName("pages");
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    cancel_ = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    help_ = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    ok_->setObjectName("ok");
    cancel_->setObjectName("cancel");
    help_->setObjectName("help");
    // An auto-default button becomes the default while it has the focus, and Enter would then
    // press Cancel or Help.
    for (QPushButton* button : {ok_, cancel_, help_}) button->setAutoDefault(false);
    // Enter in a field of a page presses OK.
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &PropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PropertySheet::reject);
    connect(help_, &QPushButton::clicked, this, &PropertySheet::showHelp);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
            &PropertySheet::showHelp);
    connect(tabs_, &QTabWidget::currentChanged, this, &PropertySheet::pageShown);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons);
}

PropertySheet::~PropertySheet() {
    // The pages are child widgets, deleted only after this body by the base class, so they must
    // not keep a pointer to the sheet.
    for (SettingsPage* page : pages_) page->sheet_ = nullptr;
}

void PropertySheet::addPage(SettingsPage* page) {
    page->sheet_ = this;
    pages_.push_back(page);
    loaded_.push_back(false);
    // Adding the first tab makes it current before it counts as a page of the sheet.
    const QSignalBlocker quiet(tabs_);
    // With the signal held back no page is loaded here; run() fills the start page.
    tabs_->addTab(page, page->windowTitle());
}

int PropertySheet::pageCount() const {
    return static_cast<int>(pages_.size());
}

int PropertySheet::currentIndex() const {
    return tabs_->currentIndex();
}

SettingsPage* PropertySheet::currentPage() const {
    const int index = currentIndex();
    return index < 0 || index >= pageCount() ? nullptr : pages_[index];
}

void PropertySheet::setCurrentIndex(int index) {
    if (index < 0 || index >= pageCount()) return;
    if (index == tabs_->currentIndex()) {
        // The tab widget emits nothing for a tab that is already current, as the first one is when
        // run() starts, so the page is filled by a direct call.
        pageShown(index);
    } else {
        tabs_->setCurrentIndex(index);
    }
}

void PropertySheet::showPage(SettingsPage* page) {
    for (int i = 0; i < pageCount(); ++i) {
        if (pages_[i] == page) setCurrentIndex(i);
    }
}

void PropertySheet::pageShown(int index) {
    if (index < 0 || index >= pageCount() || loaded_[index]) return;
    // Marked before load(), so that a load() which leads back here does not fill the page twice.
    loaded_[index] = true;
    pages_[index]->load();
}

bool PropertySheet::run(int startPage) {
    if (pages_.empty()) return false;
    // A start page out of range falls back to the first: with 3 pages, both -1 and 3 give 0.
    setCurrentIndex(startPage >= 0 && startPage < pageCount() ? startPage : 0);
    return exec() == QDialog::Accepted;
}

void PropertySheet::accept() {
    for (int i = 0; i < pageCount(); ++i) {
        // A page never loaded holds just its controls' initial state, and writing that would
        // overwrite stored settings.
        if (loaded_[i] && !pages_[i]->apply()) return;
    }
    QDialog::accept();
}

void PropertySheet::reject() {
    // Without a current page nobody can object, and the sheet closes.
    if (SettingsPage* page = currentPage(); page && !page->mayCancel()) return;
    QDialog::reject();
}

void PropertySheet::showHelp() {
    if (SettingsPage* page = currentPage()) page->showHelp();
}

}  // namespace aircaster
