#pragma once
// The pages of a wizard (the installer). A page's work (`run`) starts as soon as the page is
// shown and is told to stop when the page is left: a long loop calls `pumpUntilCancelled`
// between its blocks, which keeps the wizard responsive and reports that the page was left or
// the wizard closed. Next and Finish ask the page's `validatePage`, as in any QWizard.
#include <QTimer>
#include <QWizard>
#include <QWizardPage>

namespace aircaster {

class WizardPage : public QWizardPage {
    Q_OBJECT
public:
    // `title` and `subtitle` are the header's texts.
    WizardPage(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    // The page's work, started each time the page is shown.
    virtual void run() = 0;

    // Handles the pending input; true as soon as the page was left or the wizard is gone.
    bool pumpUntilCancelled();
    bool cancelled() const { return cancelled_; }

    // Presses Next, or Finish on the last page, after the input waiting now.
    void pressNextOrFinish();
    // Presses Cancel, after the input waiting now.
    void pressCancel();
    // Enables or disables Next (Finish on the last page), e.g. while the work runs.
    void setNextEnabled(bool enabled);
    bool isComplete() const override { return nextEnabled_; }
    // Cancel, Escape or the close box while the page shows: whether the wizard may close.
    virtual bool mayCancel() { return true; }

protected:
    // The page became the wizard's current page: the cancel flag clears and `run` begins.
    virtual void activated();
    // The page was left, or the wizard closed: the cancel flag is set.
    virtual void deactivated();

private:
    friend class Wizard;
    bool cancelled_ = false;
    bool nextEnabled_ = true;
    QTimer start_;
};

// The wizard around the pages: the first page has Next only, the last Back and Finish.
class Wizard : public QWizard {
    Q_OBJECT
public:
    explicit Wizard(QWidget* owner = nullptr);

    // Appends a page; the wizard takes it over.
    void addPage(WizardPage* page);
    // Runs the wizard modally; true when it ended with Finish.
    bool run();

    void done(int result) override;
    // Asks the current page first.
    void reject() override;

private:
    void currentChanged(int id);

    WizardPage* current_ = nullptr;
};

}  // namespace aircaster
