#include <gtest/gtest.h>

#include <mutex>

#include "core/settings.h"
#include "shell/desktop_link.h"
#include "shell/service_main.h"
#include "shell/shell_test_support.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

class RecordingStatus : public ServiceStatusSink {
public:
    void report(ServiceState state) override {
        std::lock_guard<std::mutex> guard(lock);
        states.push_back(state);
    }
    std::vector<ServiceState> reported() {
        std::lock_guard<std::mutex> guard(lock);
        return states;
    }
    std::mutex lock;
    std::vector<ServiceState> states;
};

class ServiceMainTest : public ::testing::Test {
protected:
    void SetUp() override { writeInt("Live", "Sources", 0); }
    testing::ScopedAircasterRoot root;
    RecordingStatus status;
    std::string pipe = servicePipePath();
    Joined<ServiceMain> main{status, pipe, [] { return std::unique_ptr<WebServerHost>(); }};
};

using S = ServiceState;

TEST_F(ServiceMainTest, RunsUntilStoppedAndAnswersASecondStopOnce) {
    main.start(kPriorityNormal);
    testing::waitUntil([&] { return main.state() == S::Running; }, 5000, 10);
    ASSERT_EQ(main.state(), S::Running);

    // A desktop attached now still sees how the engine started.
    testing::RecordingLogView view;
    Joined<DesktopLink> link(pipe, &view);
    ASSERT_TRUE(link.attach());
    link.startReading();
    ASSERT_TRUE(link.requestHistory(5000));
    auto entries = view.entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "Starting audio input");
    EXPECT_EQ(entries[1].message, "Starting web server");
    // A restart request from the desktop runs on the engine.
    ASSERT_TRUE(link.sendRestartRequest());
    ASSERT_TRUE(link.synchronise(5000));
    ASSERT_TRUE(view.waitFor(4));
    EXPECT_EQ(view.entries()[2].message, "Restarting web server");
    EXPECT_EQ(view.entries()[3].message, "Restarting audio input");

    main.control(ServiceControl::Stop);
    main.control(ServiceControl::Shutdown);
    ASSERT_EQ(waitForEvent(main.ended(), 10000), EventWait::First);
    main.control(ServiceControl::Stop);  // stopped: only the state is reported again
    // The shutdown comes while the stop is under way, or (on a busy machine) once the main
    // routine has already stopped; either way the routine reports its stop once.
    auto reported = status.reported();
    const std::vector<S> during{S::Running, S::StopPending, S::StopPending, S::Stopped, S::Stopped};
    const std::vector<S> after{S::Running, S::StopPending, S::Stopped, S::Stopped, S::Stopped};
    EXPECT_TRUE(reported == during || reported == after) << ::testing::PrintToString(reported);
    EXPECT_FALSE(link.connected() && link.sendRestartRequest() && link.synchronise(500));
}

TEST_F(ServiceMainTest, AStopDuringTheStartIsNotLost) {
    main.control(ServiceControl::Stop);  // before the engine and the socket exist
    main.start(kPriorityNormal);
    ASSERT_EQ(waitForEvent(main.ended(), 10000), EventWait::First);
    EXPECT_EQ(status.reported(), (std::vector<S>{S::StopPending, S::Stopped}));
}

}  // namespace
}  // namespace aircaster
