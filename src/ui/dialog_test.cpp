/*
 * Checks the order in which a dialog's operations run, from its start to each way it can end.
 * RecordingDialog writes down every call, and the tests compare the whole list, so an extra or
 * missing update or destroy fails as surely as a wrong order. Modal tests pass their actions to
 * runDriven, which carries them out while runModal is blocking. The last two tests use modeless
 * windows to destroy the dialog first, then the window first.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

constexpr int kIdAction = 1000;
constexpr int kIdEdit = 1001;

// Records the order in which the base calls the operations.
class RecordingDialog : public Dialog {
public:
    std::vector<std::string> calls;
    // The answers of onOk and onCancel; false keeps the dialog open.
    bool allowOk = true;
    bool allowCancel = true;

    void onInit() override { calls.push_back("init"); }
    void onDestroy() override { calls.push_back("destroy"); }
    bool onOk() override {
        calls.push_back("ok");
        return allowOk;
    }
    bool onCancel() override {
        calls.push_back("cancel");
        return allowCancel;
    }
    void onHelp() override { calls.push_back("help"); }
    void update() override { calls.push_back("update"); }
    void onCommand(int id, CommandCode code) override {
        calls.push_back("command " + std::to_string(id) + " " +
                        std::to_string(static_cast<int>(code)));
    }
};

void buildTemplate(DialogWindow& window) {
    window.setWindowTitle("Test");
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(window.add(kIdEdit, new QLineEdit(&window)));
    layout->addWidget(window.add(kIdAction, new QPushButton("Action", &window)));
    auto* ok = window.add(kIdOk, new QPushButton("OK", &window));
    ok->setDefault(true);
    layout->addWidget(ok);
    layout->addWidget(window.add(kIdCancel, new QPushButton("Cancel", &window)));
    layout->addWidget(window.add(kIdHelp, new QPushButton("Help", &window)));
}

// Runs the dialog modally while `drive` acts on its window; the result and the calls.
bool runDriven(RecordingDialog& dialog, const std::function<void(DialogWindow*)>& drive) {
    // Set up before runModal, which does not return until the dialog ends. For that reason `drive`
    // has to finish by closing the dialog.
    test::onNextModal([&](QWidget* modal) { drive(static_cast<DialogWindow*>(modal)); });
    return runModal(dialog, nullptr, buildTemplate);
}

using Calls = std::vector<std::string>;

TEST(Dialog, OkClosesAfterOnOkAndRunsOnDestroyOnce) {
    RecordingDialog dialog;
    const bool ok = runDriven(dialog, [](DialogWindow* w) { test::click(w->control(kIdOk)); });
    EXPECT_TRUE(ok);
    // The first two calls come from the init event, "ok" from the command and "destroy" from
    // close(). Deleting the window afterwards adds no second "destroy", as the dialog has
    // forgotten it by then.
    EXPECT_EQ(dialog.calls, (Calls{"init", "update", "ok", "destroy"}));
    EXPECT_EQ(dialog.window(), nullptr);
}

TEST(Dialog, OkRefusedKeepsTheDialogOpen) {
    RecordingDialog dialog;
    dialog.allowOk = false;
    const bool ok = runDriven(dialog, [&](DialogWindow* w) {
        test::click(w->control(kIdOk));
        EXPECT_TRUE(w->isVisible());
        test::click(w->control(kIdCancel));
    });
    // The refused OK leaves no result behind; the dialog ends through Cancel with 2, which
    // runModal reports as false.
    EXPECT_FALSE(ok);
    EXPECT_EQ(dialog.calls, (Calls{"init", "update", "ok", "cancel", "destroy"}));
}

TEST(Dialog, EnterPressesOkAndEscapeCancels) {
    struct Case {
        Qt::Key key;
        bool result;
        const char* call;
    };
    for (const Case& c :
         {Case{Qt::Key_Return, true, "ok"}, Case{Qt::Key_Escape, false, "cancel"}}) {
        RecordingDialog dialog;
        const bool ok = runDriven(dialog, [&](DialogWindow* w) {
            w->control(kIdEdit)->setFocus();
            // The key goes to the edit box, which leaves it to the window: Return clicks the
            // default button, OK, and Escape calls reject().
            QTest::keyClick(w->control(kIdEdit), c.key);
        });
        EXPECT_EQ(ok, c.result) << c.call;
        EXPECT_EQ(dialog.calls, (Calls{"init", "update", c.call, "destroy"}));
    }
}

TEST(Dialog, CaptionCloseButtonAsksOnCancel) {
    RecordingDialog dialog;
    dialog.allowCancel = false;
    const bool ok = runDriven(dialog, [&](DialogWindow* w) {
        // QDialog answers a close request with reject(), which becomes the Cancel command, so a
        // refusal leaves the window visible.
        w->close();
        EXPECT_TRUE(w->isVisible());
        dialog.allowCancel = true;
        w->close();
    });
    EXPECT_FALSE(ok);
    // One "cancel" for the refused close and one for the accepted close; only the second leads to
    // "destroy".
    EXPECT_EQ(dialog.calls, (Calls{"init", "update", "cancel", "cancel", "destroy"}));
}

TEST(Dialog, F1AndTheHelpButtonRunHelp) {
    RecordingDialog dialog;
    runDriven(dialog, [](DialogWindow* w) {
        w->activateWindow();
        // F1 is a shortcut of the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w->control(kIdEdit), Qt::Key_F1);
        test::click(w->control(kIdHelp));
        test::click(w->control(kIdCancel));
    });
    // F1 arrives as a HelpEvent and the button as a command with kIdHelp. Neither is followed by
    // "update", which only the dialog's own commands bring.
    EXPECT_EQ(dialog.calls, (Calls{"init", "update", "help", "help", "cancel", "destroy"}));
}

TEST(Dialog, ControlCommandsReachOnCommandThenUpdate) {
    RecordingDialog dialog;
    runDriven(dialog, [](DialogWindow* w) {
        test::click(w->control(kIdAction));
        QTest::keyClicks(w->control(kIdEdit), "a");
        test::click(w->control(kIdCancel));
    });
    // The second number is the CommandCode: 0 is Clicked, and 768 is 0x300, TextChanged. Typing
    // one letter changes the text once, hence a single command for the edit box.
    EXPECT_EQ(dialog.calls, (Calls{"init", "update", "command 1000 0", "update", "command 1001 768",
                                   "update", "cancel", "destroy"}));
}

TEST(Dialog, ModelessWindowGoesWithItsDialogWithoutOnDestroy) {
    auto dialog = std::make_unique<RecordingDialog>();
    QPointer<DialogWindow> window = createModeless(*dialog, nullptr, buildTemplate);
    ASSERT_TRUE(window);
    EXPECT_EQ(dialog->control(kIdEdit), window->control(kIdEdit));
    // The template registers no control under 4242.
    EXPECT_EQ(dialog->control(4242), nullptr);
    dialog.reset();
    // The QPointer turned null because the dialog's destructor deleted the window.
    EXPECT_FALSE(window);
}

TEST(Dialog, DestroyedWindowRunsOnDestroyAndIsForgotten) {
    RecordingDialog dialog;
    DialogWindow* window = createModeless(dialog, nullptr, buildTemplate);
    delete window;
    // The dialog still knew this window, so the window's destructor reported its end and "destroy"
    // came without "ok" or "cancel".
    EXPECT_EQ(dialog.calls, (Calls{"init", "update", "destroy"}));
    EXPECT_EQ(dialog.window(), nullptr);
}

}  // namespace
}  // namespace aircaster
