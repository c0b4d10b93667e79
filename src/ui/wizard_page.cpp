#include "ui/wizard_page.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include "ui/property_sheet.h"

namespace aircaster {

bool WizardPage::dialogProc(QEvent* event) {
    if (event->type() == QEvent::Timer && window()) {
        const int id = static_cast<QTimerEvent*>(event)->timerId();
        if (id == runTimer_) {
            window()->killTimer(runTimer_);
            runTimer_ = 0;
            run();
            return true;
        }
    }
    if (event->type() == notifyEventType()) {
        auto* notify = static_cast<NotifyEvent*>(event);
        if (notify->fromSheet) {
            switch (notify->code) {
                case NotifyCode::WizardNext:
                case NotifyCode::WizardFinish:
                    notify->result = onOk() ? 0 : -1;
                    return true;
                case NotifyCode::KillActive:
                    onKillActive();
                    notify->result = 0;
                    return true;
                case NotifyCode::SetActive:
                    if (sheet()) sheet()->postWizardButtons(buttons_);
                    onSetActive();
                    update();
                    notify->result = 0;
                    return true;
                default:
                    break;
            }
        }
    }
    return PropertyPage::dialogProc(event);
}

void WizardPage::close(int) {
    if (sheet()) sheet()->postPressButton(SheetButton::Cancel);
}

void WizardPage::onSetActive() {
    cancel_ = false;
    if (window()) {
        if (runTimer_ != 0) window()->killTimer(runTimer_);
        runTimer_ = window()->startTimer(0);
    }
}

void WizardPage::onKillActive() {
    cancel_ = true;
}

void WizardPage::pressNextOrFinish() {
    if (!sheet()) return;
    sheet()->postPressButton((buttons_ & kWizardNext) != 0 ? SheetButton::Next
                                                           : SheetButton::Finish);
}

void WizardPage::setWizardButtons(int flags) {
    if (sheet()) sheet()->postWizardButtons(flags);
}

bool WizardPage::pumpUntilCancelled() {
    if (cancel_ || !window()) return true;
    QCoreApplication::processEvents();
    return cancel_ || !window();
}

bool addWizardPage(PageList& list, WizardPage& page, DialogTemplate templ,
                   const QString& headerTitle, const QString& headerSubtitle) {
    if (list.pages.size() >= PageList::kMaxPages) return false;
    list.pages.push_back(PageEntry{&page, std::move(templ), false, headerTitle, headerSubtitle});
    page.setButtonFlags(kWizardBack | kWizardNext);
    return true;
}

bool runWizard(PageList& list, QWidget* owner) {
    if (list.pages.empty()) return false;
    if (auto* first = dynamic_cast<WizardPage*>(list.pages.front().page)) {
        first->setButtonFlags(kWizardNext);
    }
    if (auto* last = dynamic_cast<WizardPage*>(list.pages.back().page)) {
        last->setButtonFlags(kWizardBack | kWizardFinish);
    }
    PropertySheet sheet(list, PropertySheet::Kind::Wizard, owner, QString());
    return sheet.run(0) == 1;
}

}  // namespace aircaster
