/*
 * Drives the built-in supervisor with real processes in a temporary folder tree, from installing a
 * unit to reading the log of an ended run. Each test installs "Svc" through the fixture; those
 * about a running service then provide one, either a forked copy of this test program that holds
 * the record's lock or listens on the socket, or a shell script started through the keeper. A
 * forked service reports over a pipe once it is ready, so the checks do not run ahead of it. A
 * stop is judged by the fate of the process as well.
 */
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/local_socket.h"
#include "platform/service_record.h"
#include "platform/service_supervisor.h"
#include "platform/service_unit.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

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

    // An empty account leaves the unit without a User= line, so the service runs as whoever runs
    // the tests.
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
    // symlink_status() looks at the link itself. With the unit gone a forgotten link would dangle,
    // and a plain exists(), which follows it, would report false and hide it.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    for (auto r : {supervisor.remove("Svc"), supervisor.start("Svc"), supervisor.stop("Svc"),
                   supervisor.setStartType("Svc", ServiceStartType::OnDemand)}) {
        EXPECT_EQ(r, ServiceResult::Missing);
    }
}

TEST_F(SupervisorTest, AStartThatCannotRunItsProgramFailsAndLeavesItStopped) {
    ASSERT_EQ(supervisor.create(definition(folder / "no-such-program")), ServiceResult::Done);
    // A program that cannot be executed has to come back to start() as Failed, unlike the script
    // below that runs and exits 3, whose start is Done.
    EXPECT_EQ(supervisor.start("Svc"), ServiceResult::Failed);
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Stopped);
}

TEST_F(SupervisorTest, OnlyRootStartsAServiceOfAnotherAccount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(supervisor.create(definition("/bin/true", "root")), ServiceResult::Done);
    // The child has to get through this folder to the unit file after it gives up root, whatever
    // mode the folder was made with.
    chmod(folder.path().c_str(), 0755);
    pid_t child = fork();
    if (child == 0) {
        gid_t none = 65534;
        // Groups and group id go before the user id, since a process that has given up root may no
        // longer change them. The exit status tells the cases apart: 3 for a failed switch, 1 for
        // a result other than Denied, 0 for success.
        if (setgroups(1, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(supervisor.start("Svc") == ServiceResult::Denied ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A process of this test program that claims the record, as the service's would, and waits
// until it is signalled or its pipe closes.
class RecordHolder {
public:
    // Waits for the child's report of its claim, so the lock is held and Running is written by the
    // time the caller looks. One pipe carries that report, the other keeps the child waiting.
    explicit RecordHolder(const std::string& folder) {
        int toChild[2], fromChild[2];
        EXPECT_EQ(pipe(toChild), 0);
        EXPECT_EQ(pipe(fromChild), 0);
        pid_ = fork();
        if (pid_ == 0) {
            // The child must not keep the writing end of the pipe it waits on, or its own copy
            // would keep read() from ever seeing the end.
            close(toChild[1]);
            close(fromChild[0]);
            ServiceRecord record(folder, "Svc");
            char claimed = record.claim() ? 'y' : 'n';
            if (claimed == 'y') record.writeState(ServiceState::Running);
            ssize_t w = write(fromChild[1], &claimed, 1);
            char c;
            ssize_t r = read(toChild[0], &c, 1);
            _exit(w == 1 && r >= 0 ? 0 : 1);
        }
        close(toChild[0]);
        close(fromChild[1]);
        end_ = toChild[1];
        char c = 0;
        EXPECT_EQ(read(fromChild[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        close(fromChild[0]);
    }
    ~RecordHolder() { end(); }
    // How it ended: the signal, or 0 when it ended because it was told to.
    int end() {
        // A child can be reaped only once; later calls, such as the destructor's after a test's
        // own end(), return the stored result.
        if (pid_ <= 0) return ended_;
        close(end_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        ended_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return ended_;
    }
    // Whether it is still alive and not signalled (a zombie counts as ended).
    bool alive() const {
        if (pid_ <= 0) return false;
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int end_ = -1;
    int ended_ = 0;
};

// Units name this binary because a forked child runs the same executable, which is what the
// supervisor compares with the unit's program.
std::string thisProgram() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

TEST_F(SupervisorTest, AStopSignalsOnlyAProcessTheSystemConfirmsAsTheService) {
    // The unit names this test binary, so the service, the decoy and the test itself all run the
    // right program. What sets the service apart is that it holds the lock in the record folder.
    ASSERT_EQ(supervisor.create(definition(thisProgram())), ServiceResult::Done);
    std::filesystem::create_directories(places.recordFolder);
    RecordHolder service(places.recordFolder);
    RecordHolder decoy(folder / "elsewhere");  // the same program, holding another lock
    std::string pidFile = places.recordFolder + "/Svc.pid";
    ASSERT_EQ(supervisor.queryState("Svc"), ServiceState::Running);

    struct Case {
        const char* what;
        std::string pidText;
        std::string program;
    };
    // The first three cases put a wrong number or none in the record; the last keeps the right
    // number but installs a unit for another program. In each case stop() must fail and leave both
    // processes untouched.
    const Case refused[] = {
        {"a number written over the record", std::to_string(decoy.pid()) + "\n", thisProgram()},
        {"this test's own number", std::to_string(getpid()) + "\n", thisProgram()},
        {"no number", "garbage\n", thisProgram()},
        {"the holder, but another program installed", std::to_string(service.pid()) + "\n",
         "/bin/true"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        writeText(pidFile, c.pidText);
        supervisor.remove("Svc");
        ASSERT_EQ(supervisor.create(definition(c.program)), ServiceResult::Done);
        EXPECT_EQ(supervisor.stop("Svc"), ServiceResult::Failed);
        EXPECT_NE(supervisor.lastFailure().find("nothing was signalled"), std::string::npos)
            << supervisor.lastFailure();
        EXPECT_TRUE(service.alive());
        EXPECT_TRUE(decoy.alive());
    }
    // The record as the service wrote it, and the program it runs: the service alone is hit.
    writeText(pidFile, std::to_string(service.pid()) + "\n");
    supervisor.remove("Svc");
    ASSERT_EQ(supervisor.create(definition(thisProgram())), ServiceResult::Done);
    EXPECT_EQ(supervisor.stop("Svc"), ServiceResult::Done) << supervisor.lastFailure();
    // The service is this process's child and stays a zombie until end() reaps it, so stop() has
    // to report Done without waiting for the process number to disappear.
    EXPECT_EQ(service.end(), SIGTERM);
    EXPECT_TRUE(decoy.alive());
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Stopped);
}

TEST_F(SupervisorTest, AServiceWithoutItsRecordIsSeenAndStoppedThroughItsSocket) {
    ASSERT_EQ(supervisor.create(definition(thisProgram())), ServiceResult::Done);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t service = fork();
    if (service == 0) {
        // Listens where the service does, and has no record at all.
        UniqueFd listening = listenLocalSocket(places.serviceSocket, 0600);
        char c = listening.valid() ? 'y' : 'n';
        ssize_t w = write(ready[1], &c, 1);
        (void)w;
        pause();
        _exit(0);
    }
    // With the parent's copy closed, a child that dies early makes the read below return 0 and
    // fail the test instead of hanging it.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    // No record was written and no keeper started in this test, so Running can only come from the
    // socket.
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Running);
    EXPECT_TRUE(supervisor.runsWithoutRecord("Svc"));
    EXPECT_EQ(supervisor.start("Svc"), ServiceResult::Exists);
    EXPECT_EQ(supervisor.stop("Svc"), ServiceResult::Done) << supervisor.lastFailure();
    int status = 0;
    waitpid(service, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A program for the service: a shell script in the test's folder.
std::string script(const testing::TempFolder& folder, const std::string& body) {
    // The path is the same on each call, so a later script replaces the earlier one and a unit
    // already installed runs the new body. The chmod is needed because a new file has no execute
    // bits.
    std::string path = folder / "service.sh";
    writeText(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// Waits until the keeper has written how the run ended.
std::optional<ServiceRunReport> endedRun(ServiceSupervisor& supervisor) {
    // Stopped may be seen before the keeper has written the log's last line, so lastRun() gets a
    // wait of its own.
    testing::waitUntil([&] { return supervisor.queryState("Svc") == ServiceState::Stopped; }, 10000,
                       50);
    return supervisor.lastRun("Svc", 10000);
}

TEST_F(SupervisorTest, TheServicesOutputAndHowItEndedAreKeptInItsLog) {
    // $1 is the unit's argument, so finding this line in the log proves that -service was passed
    // and that standard error is captured.
    std::string program = script(folder, "echo \"cannot reach the settings: $1\" >&2\nexit 3");
    ASSERT_EQ(supervisor.create(definition(program)), ServiceResult::Done);
    ASSERT_EQ(supervisor.start("Svc"), ServiceResult::Done) << supervisor.lastFailure();
    auto run = endedRun(supervisor);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->logPath, places.logFolder + "/service.log");
    EXPECT_EQ(run->ending, "exit status 3");
    std::ostringstream lines;
    for (const auto& line : run->lines) lines << line << "\n";
    EXPECT_NE(lines.str().find("cannot reach the settings: -service\n"), std::string::npos)
        << lines.str();
    // The supervisor's folders are the service's user's alone.
    for (const std::string& path : {places.recordFolder, places.logFolder}) {
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u) << path;
        EXPECT_EQ(st.st_uid, geteuid()) << path;
    }

    // A second run that ends by a signal: its own lines, not the first run's.
    program = script(folder, "echo second run >&2\nkill -9 $$");
    ASSERT_EQ(supervisor.start("Svc"), ServiceResult::Done);
    run = endedRun(supervisor);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->ending, "signal 9");
    ASSERT_EQ(run->lines.size(), 3u);
    EXPECT_EQ(run->lines[1], "second run");
}

TEST_F(SupervisorTest, AServiceThatNeverWroteItsRecordIsSeenRunningThroughItsKeeper) {
    std::string pidFile = folder / "script.pid";
    std::string program = script(folder, "echo $$ > '" + pidFile + "'\nsleep 60");
    ASSERT_EQ(supervisor.create(definition(program)), ServiceResult::Done);
    ASSERT_EQ(supervisor.start("Svc"), ServiceResult::Done);
    pid_t service = 0;
    testing::waitUntil(
        [&] {
            // A missing or still empty file leaves service at 0, and the wait goes on.
            std::ifstream(pidFile) >> service;
            return service != 0;
        },
        4000, 10);
    ASSERT_GT(service, 0);
    // Past the start's grace it is still running, seen through the keeper.
    testing::waitUntil([&] { return supervisor.queryState("Svc") != ServiceState::StartPending; },
                       10000, 50);
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Running);
    EXPECT_TRUE(supervisor.runsWithoutRecord("Svc"));
    EXPECT_EQ(supervisor.start("Svc"), ServiceResult::Exists);
    // The keeper's child runs the shell, not the unit's program: it is not signalled.
    EXPECT_EQ(supervisor.stop("Svc"), ServiceResult::Failed);
    // For a script the system reports the shell as the running program, which does not match the
    // service.sh of the unit. The message has to say how the process was found.
    EXPECT_NE(supervisor.lastFailure().find("the child of the supervisor's keeper"),
              std::string::npos)
        << supervisor.lastFailure();
    EXPECT_EQ(kill(service, 0), 0);
    kill(service, SIGKILL);
    auto run = endedRun(supervisor);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->ending, "signal 9");
    EXPECT_EQ(supervisor.queryState("Svc"), ServiceState::Stopped);
}

TEST_F(SupervisorTest, TheLogIsRotatedAtOneMegabyteKeepingThreeOldFiles) {
    // About 4.5 MB of lines on standard error.
    std::string program =
        script(folder, "yes 'a line of the service, 32 bytes' | head -c 4700000 >&2");
    // 4,700,000 bytes are 146,875 lines of 32 bytes, more than the 4,194,304 bytes that four full
    // files hold, so the oldest file has to be dropped.
    ASSERT_EQ(supervisor.create(definition(program)), ServiceResult::Done);
    ASSERT_EQ(supervisor.start("Svc"), ServiceResult::Done);
    auto run = endedRun(supervisor);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->ending, "exit status 0");
    std::string log = places.logFolder + "/service.log";
    long total = 0;
    for (const char* suffix : {"", ".1", ".2", ".3"}) {
        struct stat st {};
        ASSERT_EQ(lstat((log + suffix).c_str(), &st), 0) << suffix;
        EXPECT_LE(st.st_size, ServiceSupervisor::kLogFileBytes) << suffix;
        total += st.st_size;
    }
    // Four files of up to a megabyte hold the newest 3 MB and more; nothing older is kept.
    EXPECT_GT(total, 3L << 20);
    struct stat st {};
    EXPECT_NE(lstat((log + ".4").c_str(), &st), 0);
}

}  // namespace
}  // namespace aircaster
