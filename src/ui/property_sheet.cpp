#include "ui/property_sheet.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/dialog.h"

namespace aircaster {

namespace {

constexpr intptr_t kStayOnPage = -1;

QPushButton* addButton(QDialogButtonBox* box, const QString& text,
                       QDialogButtonBox::ButtonRole role) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    box->addButton(button, role);
    return button;
}

}  // namespace

PropertySheet::PropertySheet(PageList& list, Kind kind, QWidget* owner, const QString& caption)
    : ControlWindow(owner, Qt::Dialog), kind_(kind) {
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    if (kind_ == Kind::Settings) {
        tabs_ = new QTabWidget(this);
        layout->addWidget(tabs_);
    } else {
        auto* header = new QWidget(this);
        header->setAutoFillBackground(true);
        QPalette palette = header->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Base));
        header->setPalette(palette);
        auto* headerLayout = new QVBoxLayout(header);
        headerTitle_ = new QLabel(header);
        QFont bold = headerTitle_->font();
        bold.setBold(true);
        headerTitle_->setFont(bold);
        headerSubtitle_ = new QLabel(header);
        headerSubtitle_->setIndent(12);
        headerLayout->addWidget(headerTitle_);
        headerLayout->addWidget(headerSubtitle_);
        layout->addWidget(header);
        stack_ = new QStackedWidget(this);
        layout->addWidget(stack_, 1);
    }

    for (PageEntry& page : list.pages) {
        Entry entry{page, nullptr, false};
        entry.window = new DialogWindow(page.page, this, true);
        page.templ(*entry.window);
        page.page->setSheet(this);
        if (tabs_) {
            tabs_->addTab(entry.window, entry.window->windowTitle());
        } else {
            stack_->addWidget(entry.window);
        }
        entries_.push_back(std::move(entry));
    }
    if (tabs_) {
        // A tab the user clicks is shown only when the current page agrees to be left.
        QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
            if (switching_ || index == current_) return;
            const int previous = current_;
            if (!setCurrentIndex(index)) {
                switching_ = true;
                tabs_->setCurrentIndex(previous);
                switching_ = false;
            }
        });
    }

    auto* buttons = new QDialogButtonBox(this);
    if (kind_ == Kind::Settings) {
        QPushButton* ok = addButton(buttons, "OK", QDialogButtonBox::AcceptRole);
        ok->setDefault(true);
        setControl(kIdOk, ok);
        setControl(kIdCancel, addButton(buttons, "Cancel", QDialogButtonBox::RejectRole));
        setControl(kIdHelp, addButton(buttons, "Help", QDialogButtonBox::HelpRole));
        QObject::connect(controlAs<QPushButton>(kIdHelp), &QPushButton::clicked, this,
                         [this] { pressButton(SheetButton::Help); });
    } else {
        setControl(kIdSheetBack, addButton(buttons, "< Back", QDialogButtonBox::ActionRole));
        setControl(kIdSheetNext, addButton(buttons, "Next >", QDialogButtonBox::ActionRole));
        setControl(kIdSheetFinish, addButton(buttons, "Finish", QDialogButtonBox::ActionRole));
        setControl(kIdCancel, addButton(buttons, "Cancel", QDialogButtonBox::RejectRole));
        QObject::connect(controlAs<QPushButton>(kIdSheetBack), &QPushButton::clicked, this,
                         [this] { pressButton(SheetButton::Back); });
        QObject::connect(controlAs<QPushButton>(kIdSheetNext), &QPushButton::clicked, this,
                         [this] { pressButton(SheetButton::Next); });
        QObject::connect(controlAs<QPushButton>(kIdSheetFinish), &QPushButton::clicked, this,
                         [this] { pressButton(SheetButton::Finish); });
        controlAs<QPushButton>(kIdSheetNext)->setDefault(true);
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    layout->addWidget(buttons);

    // F1 asks the page that is showing.
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    QObject::connect(help, &QShortcut::activated, this, [this] {
        if (current_ < 0 || !entries_[current_].initialised) return;
        HelpEvent event;
        QCoreApplication::sendEvent(entries_[current_].window, &event);
    });
}

PropertySheet::~PropertySheet() {
    for (Entry& entry : entries_) entry.page.page->setSheet(nullptr);
}

PropertyPage* PropertySheet::currentPage() const {
    return current_ < 0 ? nullptr : entries_[current_].page.page;
}

intptr_t PropertySheet::notify(int index, NotifyCode code) {
    Entry& entry = entries_[index];
    if (!entry.initialised) return 0;
    NotifyEvent event(code, true);
    QCoreApplication::sendEvent(entry.window, &event);
    return event.result;
}

bool PropertySheet::setCurrentIndex(int index) {
    if (index < 0 || index >= pageCount()) return false;
    if (index == current_) return true;
    if (current_ >= 0 && notify(current_, NotifyCode::KillActive) != 0) return false;
    showPage(index);
    return true;
}

void PropertySheet::showPage(int index) {
    current_ = index;
    Entry& entry = entries_[index];
    switching_ = true;
    if (tabs_) {
        tabs_->setCurrentIndex(index);
    } else {
        stack_->setCurrentIndex(index);
        headerTitle_->setText(entry.page.headerTitle);
        headerSubtitle_->setText(entry.page.headerSubtitle);
    }
    switching_ = false;
    if (!entry.initialised) {
        // The page procedure's start: the page learns its window, then onInit and update.
        entry.initialised = true;
        entry.page.page->setWindow(entry.window);
        InitDialogEvent init;
        QCoreApplication::sendEvent(entry.window, &init);
    }
    if (QWidget* help = control(kIdHelp)) help->setEnabled(entry.page.hasHelp);
    notify(index, NotifyCode::SetActive);
}

void PropertySheet::pressButton(SheetButton button) {
    if (current_ < 0) return;
    switch (button) {
        case SheetButton::Ok:
            if (notify(current_, NotifyCode::KillActive) != 0) return;
            for (int i = 0; i < pageCount(); ++i) {
                if (notify(i, NotifyCode::Apply) == kApplyInvalidNoChangePage) return;
            }
            done(1);
            return;
        case SheetButton::Cancel:
            if (notify(current_, NotifyCode::QueryCancel) != 0) return;
            done(0);
            return;
        case SheetButton::Help:
            notify(current_, NotifyCode::Help);
            return;
        case SheetButton::Back:
            if (notify(current_, NotifyCode::WizardBack) == kStayOnPage) return;
            if (current_ > 0) setCurrentIndex(current_ - 1);
            return;
        case SheetButton::Next:
            if (notify(current_, NotifyCode::WizardNext) == kStayOnPage) return;
            if (current_ + 1 < pageCount()) setCurrentIndex(current_ + 1);
            return;
        case SheetButton::Finish:
            if (notify(current_, NotifyCode::WizardFinish) == kStayOnPage) return;
            done(1);
            return;
    }
}

void PropertySheet::postPressButton(SheetButton button) {
    QMetaObject::invokeMethod(
        this, [this, button] { pressButton(button); }, Qt::QueuedConnection);
}

void PropertySheet::postWizardButtons(int flags) {
    QMetaObject::invokeMethod(
        this, [this, flags] { applyWizardButtons(flags); }, Qt::QueuedConnection);
}

void PropertySheet::applyWizardButtons(int flags) {
    QWidget* back = control(kIdSheetBack);
    QWidget* next = control(kIdSheetNext);
    QWidget* finish = control(kIdSheetFinish);
    if (!back || !next || !finish) return;
    back->setEnabled((flags & 1) != 0);
    const bool finishShown = (flags & (4 | 8)) != 0;
    next->setVisible(!finishShown);
    next->setEnabled((flags & 2) != 0);
    finish->setVisible(finishShown);
    finish->setEnabled((flags & 4) != 0);
    static_cast<QPushButton*>(finishShown ? finish : next)->setDefault(true);
}

int PropertySheet::run(int startPage) {
    if (pageCount() == 0) return 0;
    showPage(startPage >= 0 && startPage < pageCount() ? startPage : 0);
    return exec() == 1 ? 1 : 0;
}

void PropertySheet::accept() {
    if (kind_ == Kind::Settings) {
        pressButton(SheetButton::Ok);
    } else if (QWidget* finish = control(kIdSheetFinish); finish && finish->isVisible()) {
        pressButton(SheetButton::Finish);
    } else {
        pressButton(SheetButton::Next);
    }
}

void PropertySheet::reject() {
    pressButton(SheetButton::Cancel);
}

int runPropertySheet(PageList& list, QWidget* owner, const QString& caption, int startPage) {
    PropertySheet sheet(list, PropertySheet::Kind::Settings, owner, caption);
    return sheet.run(startPage);
}

}  // namespace aircaster
