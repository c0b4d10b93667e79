#include "web/tcp_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/activity_log.h"
#include "platform/tcp_socket.h"
#include "testing/descriptor_limits.h"
#include "testing/loopback_tcp.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::msSince;
using testing::waitUntil;
using Clock = std::chrono::steady_clock;

// What a KeepingListener saw: every accepted socket, and every report of the listening
// socket's setup. A plain record, so that a test can read it while the process has no
// descriptor to spare: the sanitizer's check of a call on a polymorphic object may need one.
class AcceptLog {
public:
    void add(UniqueFd& accepted) {
        std::lock_guard<std::mutex> guard(lock_);
        accepted_.push_back(std::move(accepted));
    }
    void add(const ListenReport& r) {
        std::lock_guard<std::mutex> guard(lock_);
        reports_.push_back(r);
    }
    size_t acceptedCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return accepted_.size();
    }
    std::vector<ListenReport> reports() {
        std::lock_guard<std::mutex> guard(lock_);
        return reports_;
    }

private:
    std::mutex lock_;
    std::vector<UniqueFd> accepted_;
    std::vector<ListenReport> reports_;
};

// Keeps every accepted socket, and every report of the listening socket's setup.
class KeepingListener : public TcpListener {
public:
    KeepingListener() {
        setListenObserver([this](const ListenReport& r) { log_.add(r); });
    }
    AcceptLog& log() { return log_; }
    size_t acceptedCount() { return log_.acceptedCount(); }
    std::vector<ListenReport> reports() { return log_.reports(); }

protected:
    void onAccept(UniqueFd& accepted) override { log_.add(accepted); }

private:
    AcceptLog log_;
};

// A port some other socket listens on; 0 when none could be had.
UniqueFd takenPort(uint16_t& port) {
    UniqueFd s = listenTcp(0, 5);
    port = s.valid() ? localPort(s.get()).value_or(0) : 0;
    return s;
}

using testing::limitLeavingRoom;
using testing::ScopedDescriptorLimit;

TEST(TcpListener, ReportsAPortThatIsTakenOnceAndGoesOnWaiting) {
    uint16_t port = 0;
    UniqueFd other = takenPort(port);
    ASSERT_NE(port, 0);
    Joined<KeepingListener> listener;
    listener.setPort(port);
    listener.start(kPriorityNormal);
    ASSERT_TRUE(waitUntil([&] { return !listener.reports().empty(); }, 10000));
    EXPECT_TRUE(listener.running());
    // Stopped, its thread has reported all it will of the taken port: once.
    listener.stop(5000);
    auto reports = listener.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].listening);
    EXPECT_EQ(reports[0].error, EADDRINUSE);
    EXPECT_EQ(reports[0].port, port);

    // Once free, the port is reported as listening as soon as it is bound.
    other.reset();
    listener.start(kPriorityNormal);
    ASSERT_TRUE(waitUntil([&] { return listener.reports().size() == 2; }, 2000));
    EXPECT_TRUE(listener.reports()[1].listening);
    EXPECT_TRUE(listener.listening());
}

// With no descriptor left, the listening socket stays open: the connections wait in its queue
// and are taken as soon as descriptors are free again. The stretch is logged once. The line is
// read from standard error, which is open already: the day's file cannot be opened then, and
// a log display's virtual call would trip the sanitizers' type check, which needs a pipe.
TEST(TcpListener, OutOfDescriptorsPausesAcceptingWithoutClosingThePort) {
    testing::TemporaryRoot root;
    setLogToStandardError(true);
    ::testing::internal::CaptureStderr();
    uint16_t port = 0;
    { UniqueFd probe = takenPort(port); }
    ASSERT_NE(port, 0);
    Joined<KeepingListener> listener;
    listener.setPort(port);
    listener.start(kPriorityNormal);
    ASSERT_TRUE(waitUntil([&] { return listener.listening(); }, 2000));

    constexpr int kClients = 10;
    constexpr int kRoom = 3;
    std::vector<UniqueFd> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(testing::newTcpSocket());
    }
    AcceptLog& log = listener.log();
    {
        ScopedDescriptorLimit limit(limitLeavingRoom(kRoom));
        for (auto& c : clients) {
            ASSERT_TRUE(testing::connectSocketToLoopback(c.get(), port));
        }
        ASSERT_TRUE(waitUntil([&] { return log.acceptedCount() >= kRoom; }, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // several pauses
        EXPECT_EQ(log.acceptedCount(), static_cast<size_t>(kRoom));
        limit.restore();
        EXPECT_TRUE(listener.listening());
        auto start = Clock::now();
        EXPECT_TRUE(waitUntil([&] { return log.acceptedCount() == kClients; }, 2000));
        EXPECT_LT(msSince(start), 1000);
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    setLogToStandardError(false);
    int lines = 0;
    for (size_t at = 0; (at = err.find(" Web server out of descriptors: new connections wait\n",
                                       at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    EXPECT_EQ(lines, 1) << err;
    EXPECT_EQ(listener.reports().size(), 1u);  // the port was never set up again
}

}  // namespace
}  // namespace aircaster
