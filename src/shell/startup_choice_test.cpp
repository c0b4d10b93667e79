/*
 * These tests turn start-up choices into flags and back, then apply whole choices under a
 * temporary machine root and look at what is left on disk: the unit file, its link, the two
 * autostart entries and the stored setting. The fixture supplies that root and the paths below it.
 * Two tests need root, because they apply a choice in a forked child running as another user. The
 * child reports through its exit code, and the parent then checks that code.
 */
#include "shell/startup_choice.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/folders.h"
#include "core/settings.h"
#include "platform/autostart_entry.h"
#include "platform/file_system.h"
#include "platform/service_manager.h"
#include "platform/this_process.h"
#include "platform/whole_file.h"
#include "shell/service_control.h"
#include "shell/user_message.h"
#include "testing/forked_child.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"

namespace aircaster {
namespace {

// Runs each pair in both directions, so the two functions must be inverses on these six rows. The
// flags stand in the order service, machineRun, userRun: {true, false, true} is index 3 with the
// box checked, and all false is the cleared box with index 0.
TEST(StartupChoice, EachChoiceIsItsThreeFlags) {
    struct Case {
        StartupFlags flags;
        StartupChoice choice;
    };
    const Case cases[] = {
        {{false, true, false}, {true, 0}}, {{false, false, true}, {true, 1}},
        {{true, true, false}, {true, 2}},  {{true, false, true}, {true, 3}},
        {{true, false, false}, {true, 4}}, {{false, false, false}, {false, 0}},
    };
    for (const auto& c : cases) {
        StartupChoice read = choiceOfFlags(c.flags);
        EXPECT_EQ(read.checked, c.choice.checked);
        EXPECT_EQ(read.index, c.choice.index);
        StartupFlags f = flagsOfChoice(c.choice);
        EXPECT_EQ(f.service, c.flags.service);
        EXPECT_EQ(f.machineRun, c.flags.machineRun);
        EXPECT_EQ(f.userRun, c.flags.userRun);
    }
    // Both Run entries without the service read as "any user".
    EXPECT_EQ(choiceOfFlags({false, true, true}).index, 0);
    // A cleared box clears all three, whatever the index.
    StartupFlags off = flagsOfChoice({false, 2});
    EXPECT_FALSE(off.service || off.machineRun || off.userRun);
}

class StartupChoiceTest : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration, so the scoped root must stay first: the
    // initialisers of unit and wants already call machineRoot().
    testing::ScopedAircasterRoot root;
    std::string program = AIRCASTER_BIN_DIR "/aircaster";
    std::string unit = machineRoot() + "/etc/systemd/system/AircasterService.service";
    std::string wants =
        machineRoot() + "/etc/systemd/system/multi-user.target.wants/AircasterService.service";

    // In systemd a link in multi-user.target.wants is what starts a unit with the system.
    // is_symlink looks at the link itself, so the answer does not depend on whether its target
    // exists.
    bool linked() { return std::filesystem::is_symlink(wants); }
};

TEST_F(StartupChoiceTest, FromAnyUserToServiceOnlyCreatesTheServiceAndRemovesBothEntries) {
    ASSERT_TRUE(applyStartupChoice({true, 0}, program));
    EXPECT_TRUE(autostartEntryExists(machineAutostartFolder(), kRunEntryName));
    EXPECT_FALSE(std::filesystem::exists(unit));  // "Enabled" defaults to true: no change
    // With false stored, index 4 below turns the service flag from false to true, which is the
    // change expected to write the unit.
    writeBool("Service", "Enabled", false);
    // Index 1 sets only userRun, so the user's entry is there for the step to index 4 to remove.
    applyStartupChoice({true, 1}, program);

    ASSERT_TRUE(applyStartupChoice({true, 4}, program));
    auto text = readWholeFile(unit);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("ExecStart=\"" + program + "\" -service\n"), std::string::npos);
    EXPECT_TRUE(linked());
    EXPECT_FALSE(autostartEntryExists(machineAutostartFolder(), kRunEntryName));
    EXPECT_FALSE(autostartEntryExists(userAutostartFolder(), kRunEntryName));
    StartupChoice now = readStartupChoice();
    EXPECT_TRUE(now.checked);
    EXPECT_EQ(now.index, 4);
}

// Index 2 is service plus machineRun and index 0 is machineRun alone, so only the service flag
// changes. The link and the setting must go off while the unit file and the machine-wide entry
// stay.
TEST_F(StartupChoiceTest, FromAllUsersServiceToAnyUserTurnsTheServiceToDemandStart) {
    ASSERT_TRUE(installService(program));
    ASSERT_TRUE(applyStartupChoice({true, 2}, program));
    EXPECT_TRUE(linked());
    ASSERT_TRUE(applyStartupChoice({true, 0}, program));
    EXPECT_TRUE(std::filesystem::exists(unit));  // still installed, started on demand
    EXPECT_FALSE(linked());
    EXPECT_FALSE(readBool(setting::kServiceEnabled));
    EXPECT_TRUE(autostartEntryExists(machineAutostartFolder(), kRunEntryName));
    auto entry = readWholeFile(autostartEntryPath(machineAutostartFolder(), kRunEntryName));
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->find("Exec=\"" + program + "\" -logon\n"), std::string::npos);
    EXPECT_EQ(readStartupChoice().index, 0);
}

// Stands in for the message display and keeps just the latest message, as "title: text"; an empty
// string means that none was shown.
class RecordingMessages : public UserMessages {
public:
    void showMessage(MessageIcon, std::string_view title, std::string_view text) override {
        shown = std::string(title) + ": " + std::string(text);
    }
    std::string shown;
};

// Runs `body` in a child as the user nobody (with a home of its own; the machine's folders
// stay root's) and returns its exit code, or -1.
template <typename Body>
int asNobody(const testing::ScopedAircasterRoot& root, Body body) {
    std::string home = root / "home";
    std::filesystem::create_directories(home);
    if (!setPathOwner(home, 65534, 65534)) return -1;
    // The other user must be able to pass through the root folder to reach his home and read the
    // machine's files, but 0755 gives him no right to write there.
    setPathMode(root.path(), 0755);
    return testing::runForked(body, 65534);
}

bool shownAdministratorMessage(const RecordingMessages& messages) {
    return messages.shown ==
           std::string(kAdministratorMessageTitle) + ": " + std::string(kAdministratorMessage);
}

// Going from index 4 to index 1 asks for two changes: the service off, which this user may not do,
// and his own entry on, which he may. The refusal of the first must not prevent the second.
TEST_F(StartupChoiceTest, AUserWithoutRightsGetsTheAdministratorMessageAndStillHisEntry) {
    if (!runsAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(installService(program));
    ASSERT_TRUE(applyStartupChoice({true, 4}, program));
    int code = asNobody(root, [&] {
        RecordingMessages messages;
        setUserMessages(&messages);
        applyStartupChoice({true, 1}, program);
        // A failed expectation in a forked child would not reach the parent's test result, so each
        // check has a bit of its own in the exit code. A code of 5, for example, means that the
        // message was wrong (1) and the setting had changed (4).
        int code = 0;
        if (!shownAdministratorMessage(messages)) code |= 1;
        if (!autostartEntryExists(userAutostartFolder(), kRunEntryName)) code |= 2;
        if (!readBool("Service", "Enabled", false)) code |= 4;  // keeps its old value
        return code;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(linked());
}

TEST_F(StartupChoiceTest, AUserWithoutRightsIsToldWhenOnlyTheMachineWideEntryWouldChange) {
    if (!runsAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(installService(program));
    ASSERT_TRUE(applyStartupChoice({true, 4}, program));
    // Created here by root, so the folder exists but the other user cannot add an entry to it.
    std::filesystem::create_directories(machineAutostartFolder());
    // 4 -> 2 keeps the service as it is and needs the machine-wide entry.
    int code = asNobody(root, [&] {
        RecordingMessages messages;
        setUserMessages(&messages);
        applyStartupChoice({true, 2}, program);
        int code = 0;
        if (!shownAdministratorMessage(messages)) code |= 1;
        if (autostartEntryExists(machineAutostartFolder(), kRunEntryName)) code |= 2;
        // The refused entry leaves the flags at service alone, which still reads as index 4.
        if (readStartupChoice().index != 4) code |= 4;
        return code;
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace aircaster
