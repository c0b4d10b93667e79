/*
 * Drives a modal dialog with clicks and keys and compares the calls it received, in order, with
 * the expected ones. Each test gives `runDriven` a callback that acts on the dialog while `exec`
 * is blocking. The callback has to leave the dialog closed, or `exec` would not return.
 */
#include "ui/help_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

using Calls = std::vector<std::string>;

// Records what the dialog was asked; OK may refuse, as a dialog that checks its fields does.
class RecordingDialog : public HelpDialog {
public:
    // The edit gives the key tests a target that is not one of the buttons.
    RecordingDialog() : HelpDialog(nullptr), edit(new QLineEdit(this)) {
        setWindowTitle("Test");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(buttonRow());
    }
    QLineEdit* edit;
    Calls calls;
    bool allowOk = true;
    bool allowCancel = true;

    // Recorded before `allowOk` is looked at, so a refused OK still counts as a call. Without the
    // base call the dialog stays open.
    void accept() override {
        calls.push_back("ok");
        if (allowOk) HelpDialog::accept();
    }
    void reject() override {
        calls.push_back("cancel");
        if (allowCancel) HelpDialog::reject();
    }
    void showHelp() override { calls.push_back("help"); }
};

// Runs the dialog modally while `drive` acts on it; whether it ended with OK.
bool runDriven(RecordingDialog& dialog, const std::function<void(RecordingDialog*)>& drive) {
    // Registered first, because `exec` does not return until the dialog has ended.
    test::onNextModal([&](QWidget*) { drive(&dialog); });
    return dialog.exec() == QDialog::Accepted;
}

TEST(HelpDialog, OkAndCancelButtonsAndARefusedOk) {
    RecordingDialog dialog;
    dialog.allowOk = false;
    const bool ok = runDriven(dialog, [](RecordingDialog* d) {
        // This first click is refused and the second one accepted, which gives two "ok" entries.
        test::click(test::find(d, "ok"));
        EXPECT_TRUE(d->isVisible());
        d->allowOk = true;
        test::click(test::find(d, "ok"));
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialog.calls, (Calls{"ok", "ok"}));
    RecordingDialog cancelled;
    EXPECT_FALSE(
        runDriven(cancelled, [](RecordingDialog* d) { test::click(test::find(d, "cancel")); }));
    EXPECT_EQ(cancelled.calls, (Calls{"cancel"}));
}

TEST(HelpDialog, EnterPressesOkAndEscapeCancels) {
    struct Case {
        Qt::Key key;
        bool result;
        const char* call;
    };
    for (const Case& c :
         {Case{Qt::Key_Return, true, "ok"}, Case{Qt::Key_Escape, false, "cancel"}}) {
        RecordingDialog dialog;
        const bool ok = runDriven(dialog, [&](RecordingDialog* d) {
            // The key goes to the edit, which passes Return and Escape on to the dialog, so
            // neither button needs the focus.
            d->edit->setFocus();
            QTest::keyClick(d->edit, c.key);
        });
        EXPECT_EQ(ok, c.result) << c.call;
        EXPECT_EQ(dialog.calls, (Calls{c.call})) << c.call;
    }
}

TEST(HelpDialog, CaptionCloseButtonAsksCancel) {
    RecordingDialog dialog;
    dialog.allowCancel = false;
    const bool ok = runDriven(dialog, [&](RecordingDialog* d) {
        // Closing a visible QDialog calls `reject`. While that leaves the dialog visible the close
        // is ignored, so the second `close` gives a second "cancel".
        d->close();
        EXPECT_TRUE(d->isVisible());
        d->allowCancel = true;
        d->close();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(dialog.calls, (Calls{"cancel", "cancel"}));
}

TEST(HelpDialog, F1AndTheHelpButtonRunHelp) {
    RecordingDialog dialog;
    runDriven(dialog, [](RecordingDialog* d) {
        d->activateWindow();
        // F1 is a shortcut of the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QTest::keyClick(d->edit, Qt::Key_F1);
        test::click(test::find(d, "help"));
        // Help leaves the dialog open, so Cancel is needed to end the run, and it comes last in
        // the record.
        test::click(test::find(d, "cancel"));
    });
    EXPECT_EQ(dialog.calls, (Calls{"help", "help", "cancel"}));
}

}  // namespace
}  // namespace aircaster
