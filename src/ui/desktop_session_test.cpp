#include <gtest/gtest.h>

#include "core/activity_log.h"
#include "core/settings.h"
#include "shell/pipe_server.h"
#include "testing/loopback_tcp.h"
#include "testing/standard_error.h"
#include "testing/temp_folder.h"
#include "ui/desktop_session.h"
#include "ui/log_view.h"
#include "ui/ui_test_support.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::freeLoopbackPort;

bool canConnect(int port) {
    return testing::connectLoopback(port).valid();
}

bool hasMessage(LogView& view, const std::string& message) {
    for (const auto& entry : view.entries()) {
        if (message == entry.message) return true;
    }
    return false;
}

TEST(DesktopSession,
     AttachedItShowsTheServicesLinesEarlierOnesFirstAndAfterTheServiceWentItStartsTheEngine) {
    testing::ScopedAircasterRoot root;
    const int port = freeLoopbackPort();
    writeInt(setting::kServerPort, port);
    writeInt(setting::kLiveSources, 0);
    const std::string path = root / "service.sock";
    auto server = std::make_unique<Joined<PipeServer>>(path, [] {});
    ASSERT_TRUE(server->createPipeInstance());
    server->start(kPriorityNormal);

    // What the service logged before the window came.
    server->forwardLogLine("11:59:58", "Aircaster Service Run", false);
    server->forwardLogLine("11:59:59", "Starting web server", false);

    LogView view;
    DesktopSession session(path, view);
    session.startEngine();
    ASSERT_TRUE(session.engineHost().attached());
    EXPECT_EQ(session.engineHost().engine(), nullptr);
    // Lines are forwarded to the desktops the service has taken in.
    ASSERT_TRUE(test::waitTurningEvents([&] { return server->attachedCount() == 1; }));
    server->forwardLogLine("12:00:00", "Streaming Aircaster Live 1 (56 kpbs)", false);
    EXPECT_TRUE(test::waitTurningEvents(
        [&] { return hasMessage(view, "Streaming Aircaster Live 1 (56 kpbs)"); }));
    // The earlier lines came too, first, with their own times.
    std::vector<std::string> shown;
    for (const auto& entry : view.entries())
        shown.push_back(std::string(entry.time) + " " + entry.message);
    EXPECT_EQ(shown, (std::vector<std::string>{"11:59:58 Aircaster Service Run",
                                               "11:59:59 Starting web server",
                                               "12:00:00 Streaming Aircaster Live 1 (56 kpbs)"}));

    // The service goes away: the link tries once more and ends.
    server.reset();
    EXPECT_TRUE(test::waitTurningEvents([&] { return session.serviceLost(); }, 10000));
    EXPECT_FALSE(session.engineHost().attached());

    // Applying settings now starts the engine host afresh: with no service to reach or
    // start, the engine runs in this process and serves.
    session.applySettings();
    ASSERT_NE(session.engineHost().engine(), nullptr);
    EXPECT_TRUE(test::waitTurningEvents([&] { return canConnect(port); }, 10000));
    session.stopEngine();
    EXPECT_EQ(session.engineHost().engine(), nullptr);
}

TEST(DesktopSession, TheSettingsCommandRunsTheSheetThenTheFirewallPromptAndTheRestart) {
    testing::ScopedAircasterRoot root;
    testing::FirewallCmdStandIn firewalld(true);
    const int port = freeLoopbackPort();
    writeInt(setting::kServerPort, port);
    writeInt(setting::kLiveSources, 0);
    LogView view;
    setLogDisplay(&view);
    DesktopSession session(root / "no-service.sock", view);
    session.startEngine();  // no service to reach: the engine runs here
    ASSERT_NE(session.engineHost().engine(), nullptr);

    test::BoxAnswerer boxes({QMessageBox::Ok});
    QString sheetTitle;
    test::onNextModal([&](QWidget* sheet) {
        sheetTitle = sheet->windowTitle();
        static_cast<QDialog*>(sheet)->reject();
    });
    session.showSettings(nullptr);
    EXPECT_EQ(sheetTitle, "Aircaster Settings");
    // Closed with Cancel: the first-time firewall prompt for the port (firewalld runs), then
    // the restart.
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "WebServer Starting");
    EXPECT_EQ(readInt(setting::kPreviousServerPort), port);
    EXPECT_TRUE(
        test::waitTurningEvents([&] { return hasMessage(view, "Restarting audio input"); }));
    session.stopEngine();
    setLogDisplay(nullptr);
}

}  // namespace
}  // namespace aircaster
