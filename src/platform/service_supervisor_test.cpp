#include "platform/service_supervisor.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/platform_test_util.h"
#include "platform/service_record.h"
#include "platform/service_unit.h"

namespace aircaster {
namespace {

class SupervisorTest : public ::testing::Test {
protected:
    testing::TempFolder folder;
    ServicePlaces places{folder.path(),          folder / "etc/systemd/system",
                         folder / "run",         folder / "run/service",
                         folder / "var/log/svc", folder / "run/socket"};
    ServiceSupervisor supervisor{places};

    void SetUp() override { std::filesystem::create_directories(places.runtimeFolder); }

    ServiceDefinition definition(std::string program, std::string account = "") {
        ServiceDefinition d;
        d.name = "Svc";
        d.displayName = "Svc";
        d.program = std::move(program);
        d.argument = "-service";
        d.account = std::move(account);
        return d;
    }
};

TEST_F(SupervisorTest, InstallEnableAndRemoveKeepSystemdsFiles) {
    std::string unit = unitFilePath(places, "Svc");
    std::string link = unitWantsLinkPath(places, "Svc");
    EXPECT_EQ(supervisor.create(definition("/opt/svc")), ServiceResult::Done);
    EXPECT_TRUE(std::filesystem::is_regular_file(unit));
    // The link is what `systemctl enable` makes, and resolves to the unit.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::equivalent(link, unit));
    EXPECT_EQ(supervisor.startType("Svc"), ServiceStartType::Automatic);
    EXPECT_EQ(supervisor.create(definition("/opt/other")), ServiceResult::Exists);

    EXPECT_EQ(supervisor.setStartType("Svc", ServiceStartType::OnDemand), ServiceResult::Done);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    EXPECT_EQ(supervisor.startType("Svc"), ServiceStartType::OnDemand);
    EXPECT_EQ(supervisor.setStartType("Svc", ServiceStartType::Automatic), ServiceResult::Done);
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Stopped);

    EXPECT_EQ(supervisor.remove("Svc"), ServiceResult::Done);
    EXPECT_FALSE(supervisor.exists("Svc"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    for (auto r : {supervisor.remove("Svc"), supervisor.start("Svc"), supervisor.stop("Svc"),
                   supervisor.setStartType("Svc", ServiceStartType::OnDemand)}) {
        EXPECT_EQ(r, ServiceResult::Missing);
    }
}

TEST_F(SupervisorTest, AStartThatCannotRunItsProgramFailsAndLeavesItStopped) {
    ASSERT_EQ(supervisor.create(definition(folder / "no-such-program")), ServiceResult::Done);
    EXPECT_EQ(supervisor.start("Svc"), ServiceResult::Failed);
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Stopped);
}

TEST_F(SupervisorTest, OnlyRootStartsAServiceOfAnotherAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(supervisor.create(definition("/bin/true", "root")), ServiceResult::Done);
    chmod(folder.path().c_str(), 0755);
    pid_t child = fork();
    if (child == 0) {
        gid_t none = 65534;
        if (setgroups(1, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(supervisor.start("Svc") == ServiceResult::Denied ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace aircaster
