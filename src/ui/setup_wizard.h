#pragma once
// The installer's wizard: the licence agreement (left out when installing without questions)
// and the installing page, which copies the files with a progress bar and registers the
// installation.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>

#include "install/run_installer.h"
#include "ui/wizard_page.h"

namespace aircaster {

class LicencePage : public WizardPage {
    Q_OBJECT
public:
    explicit LicencePage(QWidget* parent = nullptr);
    void run() override {}
    bool validatePage() override;
    bool mayCancel() override;

private:
    void choiceChanged();

    QPlainTextEdit* terms_;
    QRadioButton* agree_;
    QRadioButton* disagree_;
    bool closing_ = false;
};

class InstallingPage : public WizardPage, public InstallView {
    Q_OBJECT
public:
    explicit InstallingPage(InstallerStart& start, QWidget* parent = nullptr);
    void run() override;

    void setLine(int line, std::string_view text) override;
    void setProgress(int percent) override;
    bool pumpUntilCancelled() override { return WizardPage::pumpUntilCancelled(); }
    void showError(std::string_view text) override;

private:
    InstallerStart& start_;
    QLabel* lines_[2];
    QProgressBar* progress_;
};

// The licence terms the licence page shows.
QString licenceTerms();

// Builds the pages for `start` and runs the wizard; sets start.installed.
void runSetupPages(InstallerStart& start);
// The same in an application of its own, for the installer's start of the module.
int runSetupWizard(InstallerStart& start);

}  // namespace aircaster
