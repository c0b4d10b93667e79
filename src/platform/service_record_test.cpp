#include "platform/service_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// A service process: claims the record, reports a state, and lives until told to end.
class ServiceProcess {
public:
    ServiceProcess(const std::string& folder, ServiceState state) {
        int toChild[2], fromChild[2];
        EXPECT_EQ(pipe(toChild), 0);
        EXPECT_EQ(pipe(fromChild), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            ServiceRecord record(folder, "Svc");
            char claimed = record.claim() ? 'y' : 'n';
            if (claimed == 'y') record.writeState(state);
            ssize_t w = write(fromChild[1], &claimed, 1);
            char c;
            ssize_t r = read(toChild[0], &c, 1);  // until the parent closes its end
            _exit(w == 1 && r >= 0 ? 0 : 1);
        }
        close(toChild[0]);
        close(fromChild[1]);
        end_ = toChild[1];
        char c = 0;
        EXPECT_EQ(read(fromChild[0], &c, 1), 1);
        claimed_ = c == 'y';
        close(fromChild[0]);
    }
    ~ServiceProcess() { end(); }
    void end() {
        if (pid_ <= 0) return;
        close(end_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    bool claimed() const { return claimed_; }

private:
    pid_t pid_ = -1;
    int end_ = -1;
    bool claimed_ = false;
};

TEST(ServiceRecord, TheLockSaysWhetherTheServiceLives) {
    testing::TempFolder folder;
    ServiceRecord supervisor(folder.path(), "Svc");
    EXPECT_EQ(supervisor.observe().state, ServiceState::Stopped);

    supervisor.writeStartPending();  // a start under way, no process yet
    EXPECT_EQ(supervisor.observe().state, ServiceState::StartPending);
    {
        ServiceProcess service(folder.path(), ServiceState::Running);
        ASSERT_TRUE(service.claimed());
        auto seen = supervisor.observe();
        EXPECT_EQ(seen.state, ServiceState::Running);
        EXPECT_EQ(seen.pid, service.pid());
        // A second service process finds the record taken.
        ServiceProcess second(folder.path(), ServiceState::Running);
        EXPECT_FALSE(second.claimed());
        second.end();
        service.end();
        // It said "running" last, but it has ended: the lock went with it.
        EXPECT_EQ(supervisor.observe().state, ServiceState::Stopped);
    }
    {
        ServiceProcess stopping(folder.path(), ServiceState::StopPending);
        EXPECT_EQ(supervisor.observe().state, ServiceState::StopPending);
    }
}

TEST(ServiceRecord, AStartThatNeverMadeAProcessCountsAsStoppedAfterItsGrace) {
    testing::TempFolder folder;
    std::ofstream(folder / "Svc.status") << "state=start-pending\npid=0\ntime=0\n";
    EXPECT_EQ(ServiceRecord(folder.path(), "Svc").observe().state, ServiceState::Stopped);
    // A folder that cannot be made leaves the record unclaimed, not the service refused.
    std::ofstream(folder / "file") << "x";
    ServiceRecord nowhere(folder / "file/record", "Svc");
    bool unavailable = false;
    EXPECT_TRUE(nowhere.claim(&unavailable));
    EXPECT_TRUE(unavailable);
}

}  // namespace
}  // namespace aircaster
