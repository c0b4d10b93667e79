#pragma once
// A page of a wizard (the installer): its work (`run`) starts as soon as the page is shown and
// is told to stop when the page is left; it sets the wizard's buttons and may press them.
#include "ui/property_page.h"

namespace aircaster {

// Wizard button flags.
constexpr int kWizardBack = 1;
constexpr int kWizardNext = 2;
constexpr int kWizardFinish = 4;
constexpr int kWizardDisabledFinish = 8;

class WizardPage : public PropertyPage {
public:
    // Adds the wizard's notifications: Next and Finish ask onOk (false stays on the page),
    // KillActive runs onKillActive, SetActive sets the page's buttons and runs onSetActive and
    // update; the start timer runs `run`.
    bool dialogProc(QEvent* event) override;
    // Presses the wizard's Cancel button.
    void close(int result) override;
    // Clears the cancel flag and starts `run` right after the page is shown.
    virtual void onSetActive();
    // Sets the cancel flag.
    virtual void onKillActive();
    // The page's work.
    virtual void run() = 0;

    // Presses Next when the page's buttons include Next, else Finish.
    void pressNextOrFinish();
    void setWizardButtons(int flags);
    // Handles the pending input; true as soon as the page was left or is gone.
    bool pumpUntilCancelled();

    int wizardButtons() const { return buttons_; }
    void setButtonFlags(int flags) { buttons_ = flags; }
    bool cancelled() const { return cancel_; }

private:
    int buttons_ = kWizardBack | kWizardNext;
    bool cancel_ = false;
    int runTimer_ = 0;
};

// Appends a wizard page with its header texts; its buttons become Back and Next.
bool addWizardPage(PageList& list, WizardPage& page, DialogTemplate templ,
                   const QString& headerTitle, const QString& headerSubtitle);

// Runs the pages as a wizard: the first page gets Next only, the last Back and Finish. True
// when it ended with Finish.
bool runWizard(PageList& list, QWidget* owner);

}  // namespace aircaster
