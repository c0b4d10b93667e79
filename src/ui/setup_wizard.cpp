/*
 * Runs the installer's wizard from start to end. runSetupWizard creates the application object,
 * and runSetupPages fills a Wizard with the pages and runs it. The licence page rewrites the
 * wizard's buttons as the choice changes, so the installing page is reached only after agreeing.
 * That page passes itself to installAndRegister as the view, and the copy reports back through
 * setLine, setProgress and showError. The pages and the caller share one InstallerStart: it brings
 * in the paths and the quiet flag, and takes out whether the installation was made.
 */
#include "ui/setup_wizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cstdio>

#include "core/program_version.h"

namespace aircaster {

namespace {

const char* const kExitSetupText =
    "Setup is not complete. If you quit now, the program will not be installed.\n\nYou may run "
    "the setup program again at another time to complete the installation.\n\nExit Setup?";

// The length is passed along because a string_view need not end in a zero byte. "a\r\nb" becomes
// "a\nb"; a line feed that stands alone stays as it is.
QString fromView(std::string_view text) {
    // The messages keep Windows line ends; a Qt box shows each as one break.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

QString licenceTerms() {
    return QStringLiteral(
        "AIRCASTER LICENCE AGREEMENT\n\n"
        "1. Licence. You may install and use Aircaster on any number of computers that you own "
        "or control, for streaming your own sound and recordings.\n\n"
        "2. Copies. You may make copies of the install file and give them to others, unchanged "
        "and in whole, together with this agreement.\n\n"
        "3. Content. You are responsible for the sound, recordings and texts that you make "
        "available to listeners through Aircaster, and for holding the rights to publish them.\n\n"
        "4. Components. Aircaster may download and install additional components that you ask "
        "for. Each is checked against the publisher's signature before it is run; its own "
        "licence applies to it.\n\n"
        "5. No warranty. Aircaster is provided as it is, without warranty of any kind, express "
        "or implied, including fitness for a particular purpose.\n\n"
        "6. Limitation of liability. In no event shall the authors be liable for any damages "
        "arising from the use of, or the inability to use, Aircaster.\n\n"
        "7. Termination. This licence ends if you fail to comply with its terms; you must then "
        "remove every copy of Aircaster that you have installed.\n");
}

LicencePage::LicencePage(QWidget* parent)
    : WizardPage(QStringLiteral("Licence Agreement"),
                 QStringLiteral("Please read the following important information before "
                                "continuing."),
                 parent) {
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "Please read the following License Agreement. You must accept the terms of this "
        "agreement before continuing with the installation."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    terms_ = new QPlainTextEdit(licenceTerms());
    terms_->setObjectName(QStringLiteral("terms"));
    terms_->setReadOnly(true);
    terms_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(terms_);
    agree_ = new QRadioButton(QStringLiteral("I &agree with these terms"));
    agree_->setObjectName(QStringLiteral("agree"));
    disagree_ = new QRadioButton(QStringLiteral("I do not agree with these terms"));
    disagree_->setObjectName(QStringLiteral("disagree"));
    // The group gives one signal for both buttons. Switching from one to the other emits it twice,
    // once for each button, which does no harm because choiceChanged works from the buttons' state
    // and not from the signal.
    auto* group = new QButtonGroup(this);
    group->addButton(agree_);
    group->addButton(disagree_);
    layout->addWidget(agree_);
    layout->addWidget(disagree_);
    connect(group, &QButtonGroup::buttonToggled, this, [this] { choiceChanged(); });
    // Neither is chosen at first, so there is nothing to press but Cancel.
    setNextEnabled(false);
}

void LicencePage::choiceChanged() {
    QWizard* owner = wizard();
    // wizard() is null until the page has been added to one; there are no buttons to change before
    // that.
    if (!owner) return;
    if (disagree_->isChecked()) {
        // The only way on is out: Finish, named Close.
        owner->setButtonText(QWizard::FinishButton, QStringLiteral("Close"));
        // A page marked final still offers Next while another page follows it, so Next has to be
        // left out of the layout, and Back goes with it.
        owner->setButtonLayout({QWizard::Stretch, QWizard::FinishButton, QWizard::CancelButton});
        setFinalPage(true);
        setNextEnabled(true);
    } else {
        owner->setButtonText(QWizard::FinishButton, QString());
        owner->setButtonLayout({QWizard::Stretch, QWizard::BackButton, QWizard::NextButton,
                                QWizard::FinishButton, QWizard::CancelButton});
        setFinalPage(false);
        // This branch also runs when neither button is checked, so Next depends on the agreement
        // itself and not on the lack of a refusal.
        setNextEnabled(agree_->isChecked());
    }
}

// QWizard calls this for Next and for Finish alike. Agreeing lets the wizard go on; otherwise the
// button was Finish under its name Close, and the press is turned into a cancel. Returning false
// keeps QWizard from accepting, so the wizard ends as rejected.
bool LicencePage::validatePage() {
    if (agree_->isChecked()) return true;
    // Close ends the wizard without installing, and without asking.
    closing_ = true;
    // closing_ has to be set before this call, because mayCancel reads it to leave out the
    // question.
    pressCancel();
    return false;
}

// False keeps the wizard open. Cancel is the default button of the box, so pressing Enter without
// reading does not end the setup.
bool LicencePage::mayCancel() {
    if (closing_) return true;
    return QMessageBox::question(
               this, QStringLiteral("Exit Setup"), QString::fromLatin1(kExitSetupText),
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
}

// Only a reference to `start` is kept, so it must outlive the page.
InstallingPage::InstallingPage(InstallerStart& start, QWidget* parent)
    : WizardPage(QStringLiteral("Installing"),
                 QString::fromUtf8(kProgramVersionText.data(), kProgramVersionText.size()), parent),
      start_(start) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 2; ++i) {
        lines_[i] = new QLabel;
        lines_[i]->setObjectName(QStringLiteral("line%1").arg(i));
        layout->addWidget(lines_[i]);
    }
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    layout->addWidget(progress_);
    layout->addStretch();
}

// Does the whole installation within this one call; the view methods below are called back from
// inside installAndRegister.
void InstallingPage::run() {
    // Nothing to press while the files are copied; Cancel leaves the copy.
    setNextEnabled(false);
    if (QWizard* owner = wizard()) owner->button(QWizard::BackButton)->setEnabled(false);
    const InstallResult result = installAndRegister(start_.packagePath, start_.folder, *this);
    // After a cancel the result is not looked at: start_.installed stays untouched and no further
    // button is pressed on a wizard that may be closing.
    if (cancelled()) return;  // the page was left, or the wizard closed
    if (result == InstallResult::Installed) {
        start_.installed = true;
        setNextEnabled(true);
        pressNextOrFinish();
    } else {
        // A failed copy leaves by the same way as Cancel, with start_.installed not set.
        pressCancel();
    }
}

void InstallingPage::setLine(int line, std::string_view text) {
    // There are two labels, 0 and 1; a text for another line is dropped rather than written past
    // the array.
    if (line < 0 || line > 1) return;
    lines_[line]->setText(fromView(text));
    // Installing without questions also says what it does on standard error.
    if (start_.quiet)
        std::fprintf(stderr, "aircaster: %.*s\n", static_cast<int>(text.size()), text.data());
}

void InstallingPage::setProgress(int percent) {
    progress_->setValue(percent);
}

void InstallingPage::showError(std::string_view text) {
    // Without questions nobody is there to close a box: the message goes to standard error.
    if (start_.quiet) {
        // "%.*s" takes the length as an int and needs no zero byte at the end. The text goes out
        // with its own line ends; only the box gets them converted.
        std::fprintf(stderr, "Install Error: %.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    QMessageBox::critical(this, QStringLiteral("Install Error"), fromView(text));
}

// The wizard owns the pages and destroys them on return, before `start` can go away. When quiet,
// the installing page is the first and only one, so the copy begins without a choice to make.
void runSetupPages(InstallerStart& start) {
    Wizard wizard;
    wizard.setWindowTitle(QStringLiteral("Aircaster Setup"));
    if (!start.quiet) wizard.addPage(new LicencePage);
    wizard.addPage(new InstallingPage(start));
    wizard.run();
}

}  // namespace aircaster

namespace aircaster {

// QApplication keeps references to argc and argv for as long as it lives, hence the statics, and
// it must exist before the first widget is made. The return value is 0 however the wizard ended;
// the outcome is in start.installed.
int runSetupWizard(InstallerStart& start) {
    static int argc = 1;
    static char name[] = "aircaster";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName("Aircaster Setup");
    runSetupPages(start);
    return 0;
}

}  // namespace aircaster
