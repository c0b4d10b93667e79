/*
 * Checks the ways an EngineHost comes by an engine: it runs one in this process when no service
 * listens, attaches to a service that already listens, or starts an installed service and attaches
 * to that. The fixture gives each test its own settings root, port and log view, and writes the
 * settings before a host is made, so that the engine finds them when it starts. The tests with a
 * service stop the host first and the service after it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/folders.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "shell/engine_host.h"
#include "shell/pipe_server.h"
#include "shell/service_control.h"
#include "shell/shell_test_support.h"
#include "testing/loopback_tcp.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::freeLoopbackPort;

// Retries the connection until one succeeds or the time limit passes, since a server may open its
// port some time after the start call returns.
bool listens(int port) {
    return testing::waitUntil([&] { return testing::connectLoopback(port).valid(); }, 3000, 10);
}

class EngineHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeInt("Live", "Sources", 0);
        writeInt("WebAccess", "ServerPort", port);
    }
    // Declared first, so that the root is in place before the other members are made and outlives
    // them.
    testing::ScopedAircasterRoot root;
    // Chosen while the fixture is built, hence before SetUp writes it to the settings.
    int port = freeLoopbackPort();
    testing::RecordingLogView view;
};

TEST_F(EngineHostTest, WithoutAServiceTheEngineRunsInThisProcess) {
    EngineHost host(servicePipePath(), &view);
    host.start();
    EXPECT_FALSE(host.attached());
    ASSERT_NE(host.engine(), nullptr);
    EXPECT_TRUE(host.engine()->isRunning());
    EXPECT_TRUE(listens(port));
    host.applySettings();  // a restart of the own engine
    EXPECT_TRUE(host.engine()->isRunning());
    host.stop();
    EXPECT_EQ(host.engine(), nullptr);
}

TEST_F(EngineHostTest, ARunningServiceIsAttachedToAndAsked) {
    // Atomic, as the restart callback may run on another thread than the test's.
    std::atomic<int> restarts{0};
    Joined<PipeServer> service(servicePipePath(), [&] { ++restarts; });
    std::filesystem::create_directories(runtimeFolder());
    // The pipe has to exist before host.start(), or the host would find no service and run its own
    // engine, as in the first test.
    ASSERT_TRUE(service.createPipeInstance());
    service.start(kPriorityNormal);
    EngineHost host(servicePipePath(), &view);
    host.start();
    EXPECT_TRUE(host.attached());
    EXPECT_EQ(host.engine(), nullptr);
    host.applySettings();
    // The restart is counted on the service's side of the pipe, so the test lets the link catch up
    // before it reads the count.
    ASSERT_TRUE(host.link().synchronise(5000));
    EXPECT_EQ(restarts.load(), 1);
    service.forwardLogLine("12:00:00", "from the service", false);
    ASSERT_TRUE(view.waitFor(1));
    EXPECT_EQ(view.entries()[0].message, "from the service");
    host.stop();
    service.stop(5000);
    service.stopClients();
}

TEST_F(EngineHostTest, AnInstalledServiceIsStartedAndAttachedTo) {
    std::string built = AIRCASTER_BIN_DIR "/aircaster";
    if (!mayExecute(built)) GTEST_SKIP() << "aircaster is not built";
    // Installed where the service account (as root) reaches it, as under /opt: the build
    // folder may be in a home closed to it. It reaches its settings under the test's root.
    std::filesystem::permissions(
        root.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    std::string program = root / "aircaster";
    std::filesystem::copy_file(built, program);
    ASSERT_TRUE(installService(program));
    // However the test ends, the service it started does not outlive it.
    struct StopAtEnd {
        // Made before the host and so destroyed after it: when a failed ASSERT leaves the test
        // early, the host goes first and the service is stopped next.
        ~StopAtEnd() { stopServiceAndWait(); }
    } stopAtEnd;
    EngineHost host(servicePipePath(), &view);
    host.start();
    EXPECT_TRUE(host.attached());
    EXPECT_EQ(host.engine(), nullptr);
    EXPECT_TRUE(listens(port));  // the service's own web server
    // The service may have logged its start before the host attached, so its earlier lines are
    // asked for.
    ASSERT_TRUE(host.link().requestHistory(5000));
    bool started = false;
    for (const auto& e : view.entries()) started = started || e.message == "Starting web server";
    EXPECT_TRUE(started);
    host.stop();
    ASSERT_TRUE(stopServiceAndWait());
    auto manager = openServiceManager(servicePlaces(), ServiceAccess::Connect);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(queryServiceState(*manager, ServiceState::Running), ServiceState::Stopped);
}

}  // namespace
}  // namespace aircaster
