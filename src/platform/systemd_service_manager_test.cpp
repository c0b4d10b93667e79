/*
 * Checks how the service manager talks to systemctl, first against a fake and then against the
 * machine's own systemd. The fixture gives the manager a runner that records each command line and
 * replies from fields a test may change, while unit files go below a temporary folder. That way
 * the tests can compare exact commands, their order and the results made from the replies. The
 * last test passes no runner and works on the system's real unit folder, so it runs only as root
 * where systemd is running.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/service_unit.h"
#include "platform/systemd_service_manager.h"
#include "platform/whole_file.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using Args = std::vector<std::string>;

// systemctl as the tests play it: every command line is recorded and answered.
struct FakeSystemctl {
    // Nothing clears this list, so a comparison covers the commands since the fixture was built.
    std::vector<Args> calls;
    std::string showOutput = "active\n";
    std::string enabledOutput = "enabled\n";
    int code = 0;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // manager and stay where it is. A field changed between two operations takes effect at the
    // next command.
    SystemdServiceManager::Runner runner() {
        return [this](const Args& args, std::string* output) {
            calls.push_back(args);
            // The second word picks the reply: {"systemctl", "show", ...} gets showOutput, while
            // enable or daemon-reload gets enabledOutput. The size is tested first so that args[1]
            // exists, and a null output means the caller wants no text.
            if (output) *output = args.size() > 1 && args[1] == "show" ? showOutput : enabledOutput;
            return code;
        };
    }
};

class SystemdManagerTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    ServicePlaces places{"", folder / "system", folder / "run", "", "", ""};
    FakeSystemctl systemctl;
    // Members are built in the order they are declared, and this one comes last because it needs
    // both places and systemctl. Destruction runs backwards, so the runner's pointer stays valid
    // for as long as the manager lives.
    SystemdServiceManager manager{places, systemctl.runner()};

    ServiceDefinition definition(ServiceStartType type) {
        ServiceDefinition d;
        d.name = "AircasterService";
        d.displayName = "Aircaster Service";
        d.program = "/opt/aircaster";
        d.argument = "-service";
        d.startType = type;
        return d;
    }
};

TEST_F(SystemdManagerTest, EachOperationRunsItsSystemctlCommand) {
    const std::string unit = "AircasterService.service";
    EXPECT_EQ(manager.create(definition(ServiceStartType::Automatic)), ServiceResult::Done);
    // The fake touches no disk, so this file can only have been written by the manager itself.
    EXPECT_TRUE(readWholeFile(unitFilePath(places, "AircasterService")).has_value());
    EXPECT_EQ(manager.setStartType("AircasterService", ServiceStartType::OnDemand),
              ServiceResult::Done);
    EXPECT_EQ(manager.start("AircasterService"), ServiceResult::Done);
    EXPECT_EQ(manager.stop("AircasterService"), ServiceResult::Done);
    EXPECT_EQ(manager.remove("AircasterService"), ServiceResult::Done);
    // create accounts for the first two commands, setStartType for the first disable, start and
    // stop for one each, and remove for the last two. The list is compared whole, so an additional
    // command in any of these operations fails the test.
    EXPECT_EQ(systemctl.calls, (std::vector<Args>{
                                   {"systemctl", "daemon-reload"},
                                   {"systemctl", "enable", unit},
                                   {"systemctl", "disable", unit},
                                   {"systemctl", "start", "--no-block", unit},
                                   {"systemctl", "stop", "--no-block", unit},
                                   {"systemctl", "disable", unit},
                                   {"systemctl", "daemon-reload"},
                               }));
    EXPECT_FALSE(manager.exists("AircasterService"));
}

TEST_F(SystemdManagerTest, ExistingAndMissingServicesAndRefusals) {
    // On demand: created, never enabled.
    EXPECT_EQ(manager.create(definition(ServiceStartType::OnDemand)), ServiceResult::Done);
    EXPECT_EQ(systemctl.calls, (std::vector<Args>{{"systemctl", "daemon-reload"}}));
    // The name alone decides: the different start type does not turn this into an update.
    EXPECT_EQ(manager.create(definition(ServiceStartType::Automatic)), ServiceResult::Exists);
    systemctl.code = 1;  // polkit said no
    EXPECT_EQ(manager.setStartType("AircasterService", ServiceStartType::Automatic),
              ServiceResult::Failed);
    EXPECT_EQ(manager.start("AircasterService"), ServiceResult::Failed);
    // showOutput still says "active", so it is the exit code that leaves the state unknown.
    EXPECT_EQ(manager.queryState("AircasterService"), std::nullopt);
    // The exit code is still 1, which gave Failed for the service that exists. Missing here shows
    // that the absence of the service is reported ahead of a failing command.
    for (auto* missing : {"Other"}) {
        EXPECT_EQ(manager.start(missing), ServiceResult::Missing);
        EXPECT_EQ(manager.setStartType(missing, ServiceStartType::OnDemand),
                  ServiceResult::Missing);
        EXPECT_EQ(manager.remove(missing), ServiceResult::Missing);
    }
}

TEST_F(SystemdManagerTest, StatesComeFromActiveState) {
    struct Case {
        const char* output;
        std::optional<ServiceState> state;
    };
    // No service is created in this test, so the state has to come from the output alone, with its
    // line end ignored. A failed service counts as stopped, and a blank line gives no state.
    const Case cases[] = {
        {"active\n", ServiceState::Running},           {"activating\n", ServiceState::StartPending},
        {"deactivating\n", ServiceState::StopPending}, {"inactive\n", ServiceState::Stopped},
        {"failed\n", ServiceState::Stopped},           {"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        systemctl.showOutput = c.output;
        EXPECT_EQ(manager.queryState("AircasterService"), c.state) << c.output;
    }
    EXPECT_EQ(systemctl.calls.back(), (Args{"systemctl", "show", "--property=ActiveState",
                                            "--value", "AircasterService.service"}));
}

// Where systemd runs (as root): the real systemctl installs, starts, stops and removes a
// stand-in service that speaks the notify protocol as the real one does.
TEST(SystemdManager, TheRealSystemdRunsAServiceThatNotifiesIt) {
    ServicePlaces places{"", "/etc/systemd/system", "/run/aircaster", "", "", ""};
    if (!systemdRuns(places) || geteuid() != 0) GTEST_SKIP() << "systemd does not run here";
    std::string probe = AIRCASTER_BIN_DIR "/service_probe";
    // Checked before anything is installed, so a probe that was not built leaves no unit behind.
    ASSERT_EQ(access(probe.c_str(), X_OK), 0);
    SystemdServiceManager manager(places);
    ServiceDefinition d;
    d.name = "AircasterProbe";
    d.displayName = "Aircaster Probe";
    d.program = probe;
    d.argument = "probe";
    d.startType = ServiceStartType::OnDemand;
    // A run that broke off may have left the service installed, and create would then answer
    // Exists. The result is ignored because Missing is just as good here.
    manager.remove(d.name);
    ASSERT_EQ(manager.create(d), ServiceResult::Done);
    // start and stop are sent with --no-block and return before the service has changed, so its
    // state has to be polled.
    auto waitFor = [&](ServiceState want) {
        return testing::waitUntil([&] { return manager.queryState(d.name) == want; }, 10000, 50);
    };
    EXPECT_EQ(manager.queryState(d.name), ServiceState::Stopped);
    EXPECT_EQ(manager.startType(d.name), ServiceStartType::OnDemand);
    EXPECT_EQ(manager.start(d.name), ServiceResult::Done);
    EXPECT_TRUE(waitFor(ServiceState::Running));  // only after its READY=1
    EXPECT_EQ(manager.setStartType(d.name, ServiceStartType::Automatic), ServiceResult::Done);
    EXPECT_EQ(manager.startType(d.name), ServiceStartType::Automatic);
    EXPECT_EQ(manager.stop(d.name), ServiceResult::Done);
    EXPECT_TRUE(waitFor(ServiceState::Stopped));
    EXPECT_EQ(manager.remove(d.name), ServiceResult::Done);
    EXPECT_FALSE(manager.exists(d.name));
}

}  // namespace
}  // namespace aircaster
