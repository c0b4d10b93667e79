/*
 * Checks both destinations of a reported state: datagrams read back from a real socket, and the
 * status file in a temporary folder. Each test sets or clears NOTIFY_SOCKET before it constructs
 * the report, because the constructor alone reads it.
 */
#include "platform/service_status_report.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// A notification socket as systemd makes one.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // After five seconds without a datagram receive() returns an empty string, so a lost
        // message fails the comparison instead of hanging the test.
        timeval limit{5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~NotifySocket() { close(fd_); }
    std::string receive() {
        char buffer[512];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::string path_;
    int fd_;
};

TEST(ServiceStatusReport, UnderSystemdEachStateIsADatagram) {
    testing::TempFolder folder;
    // Bound before anything is reported, as sending to a path with no socket fails and report()
    // would not tell.
    NotifySocket systemd(folder / "notify");
    setenv("NOTIFY_SOCKET", (folder / "notify").c_str(), 1);
    ServicePlaces places{"", folder / "system", folder / "run", folder / "run/service", "", ""};
    ServiceStatusReport report(places, "Svc");
    // The report keeps its own copy of the path, so the variable can go now and does not reach
    // later tests.
    unsetenv("NOTIFY_SOCKET");
    ASSERT_TRUE(report.underSystemd());
    EXPECT_TRUE(report.open());
    report.report(ServiceState::Running);
    EXPECT_EQ(systemd.receive(), "READY=1\nSTATUS=Running\n");
    report.report(ServiceState::StopPending);
    EXPECT_EQ(systemd.receive(), "STOPPING=1\nSTATUS=Stopping\n");
    // Refused for its first character, before any socket is made.
    EXPECT_FALSE(sendServiceNotification("relative/path", "READY=1\n"));
}

TEST(ServiceStatusReport, WithoutSystemdTheRecordHoldsTheState) {
    testing::TempFolder folder;
    unsetenv("NOTIFY_SOCKET");
    ServicePlaces places{"", folder / "system", folder / "run", folder.path(), "", ""};
    ServiceStatusReport report(places, "Svc");
    EXPECT_FALSE(report.underSystemd());
    EXPECT_TRUE(report.open());
    report.report(ServiceState::Running);
    std::string text;
    FILE* f = fopen((folder / "Svc.status").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    // Reads the first line only and keeps its newline, hence the "\n" in the expected text.
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_STREQ(line, "state=running\n");
}

}  // namespace
}  // namespace aircaster
