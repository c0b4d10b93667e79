/*
 * Ties each page's work to the time it is the current page. A page change reaches
 * Wizard::currentChanged, which stops the old page and activates the new one; activation arms a
 * zero timer that calls run from the event loop. Work already running learns of its end through
 * the cancel flag, which pumpUntilCancelled checks around event handling.
 */
#include "ui/wizard_page.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "ui/pictures.h"

namespace aircaster {

WizardPage::WizardPage(const QString& title, const QString& subtitle, QWidget* parent)
    : QWizardPage(parent) {
    setTitle(title);
    setSubTitle(subtitle);
    start_.setSingleShot(true);
    connect(&start_, &QTimer::timeout, this, [this] {
        if (!cancelled_) run();
    });
}

void WizardPage::activated() {
    cancelled_ = false;
    // The work begins once the page shows, not inside the page change; shown again before it
    // began, it begins once.
    start_.start(0);
}

void WizardPage::deactivated() {
    cancelled_ = true;
    start_.stop();
}

bool WizardPage::pumpUntilCancelled() {
    // Handling events may destroy the page, so the guard is tested before any member is read
    // again.
    QPointer<WizardPage> self = this;
    if (cancelled_ || !wizard()) return true;
    QCoreApplication::processEvents();
    return !self || cancelled_ || !wizard() || !wizard()->isVisible();
}

void WizardPage::pressNextOrFinish() {
    QWizard* owner = wizard();
    if (!owner) return;
    // The current page is looked up on delivery, not now, and the call is dropped if the wizard is
    // destroyed first.
    QMetaObject::invokeMethod(
        owner,
        [owner] {
            QWizardPage* page = owner->currentPage();
            if (page && page->isFinalPage()) {
                owner->button(QWizard::FinishButton)->click();
            } else {
                owner->next();
            }
        },
        Qt::QueuedConnection);
}

void WizardPage::pressCancel() {
    if (QWizard* owner = wizard())
        QMetaObject::invokeMethod(owner, &QWizard::reject, Qt::QueuedConnection);
}

void WizardPage::setNextEnabled(bool enabled) {
    if (nextEnabled_ == enabled) return;
    nextEnabled_ = enabled;
    // QWizard asks isComplete again on this signal and updates its buttons.
    emit completeChanged();
}

Wizard::Wizard(QWidget* owner) : QWizard(owner) {
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::NoBackButtonOnStartPage);
    setOption(QWizard::HaveHelpButton, false);
    setWindowIcon(programIcon());
    connect(this, &QWizard::currentIdChanged, this, &Wizard::currentChanged);
}

void Wizard::addPage(WizardPage* page) {
    QWizard::addPage(page);
}

void Wizard::currentChanged(int id) {
    // The old page is cancelled before the new one starts, so their work does not overlap.
    if (current_) current_->deactivated();
    current_ = dynamic_cast<WizardPage*>(page(id));
    if (current_) current_->activated();
}

void Wizard::done(int result) {
    // Finish asks the page first; the wizard may stay open.
    QWizard::done(result);
    // Still visible means the page refused to finish and its work goes on. Once closed, clearing
    // the pointer prevents a second deactivation.
    if (!isVisible() && current_) {
        current_->deactivated();
        current_ = nullptr;
    }
}

void Wizard::reject() {
    if (current_ && !current_->mayCancel()) return;
    QWizard::reject();
}

bool Wizard::run() {
    return exec() == QDialog::Accepted;
}

}  // namespace aircaster
