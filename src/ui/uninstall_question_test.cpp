/*
 * Runs the real question box once for each answer, with a scripted answerer pressing the button,
 * and compares both the result and what the box showed.
 */
#include "ui/uninstall_question.h"

#include <gtest/gtest.h>

#include "install/uninstall_all.h"
#include "ui/ui_test_support.h"

namespace aircaster {
namespace {

// The uninstaller's box: its title, text, icon and no owner; only Yes says yes.
TEST(UninstallQuestion, OnlyYesRemoves) {
    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        // A new answerer for each round keeps the count of seen boxes at one.
        test::BoxAnswerer boxes({answer});
        // fromUtf8 reads up to a terminator, so both constants must end in one.
        const bool yes = askUninstallQuestion(nullptr, QString::fromUtf8(kUninstallTitle.data()),
                                              QString::fromUtf8(kUninstallQuestion.data()));
        EXPECT_EQ(yes, answer == QMessageBox::Yes);
        ASSERT_EQ(boxes.seen().size(), 1u);
        const test::SeenBox& box = boxes.seen().front();
        EXPECT_EQ(box.title, "Uninstall Aircaster");
        EXPECT_EQ(box.text, "Are you sure you want to remove this program from this computer?");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.parent, nullptr);
    }
}

}  // namespace
}  // namespace aircaster
