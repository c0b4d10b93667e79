#include "shell/desktop_link.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/local_socket.h"
#include "shell/pipe_server.h"
#include "shell/shell_test_support.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// Whether the server holds `count` desktops within `limitMs`.
bool attachedWithin(PipeServer& server, int count, int limitMs) {
    return testing::waitUntil([&] { return server.attachedCount() == count; }, limitMs, 2);
}

class EndWatch : public LinkEvents {
public:
    void linkEnded() override { ended.set(); }
    Event ended;
};

TEST(DesktopLink, ShowsTheServicesLinesAndCarriesItsRequests) {
    testing::TempFolder folder;
    std::string path = folder / "Aircaster Service";
    std::atomic<int> restarts{0};
    Joined<PipeServer> server(path, [&] { ++restarts; });
    ASSERT_TRUE(server.createPipeInstance());
    server.start(kPriorityNormal);
    server.forwardLogLine("11:59:59", "Starting audio input", false);

    testing::RecordingLogView view;
    Joined<DesktopLink> link(path, &view);
    ASSERT_TRUE(link.attach());
    link.startReading();
    ASSERT_TRUE(link.requestHistory(5000));
    server.forwardLogLine("12:00:00", "Invalid file request x.mp3", true);
    ASSERT_TRUE(view.waitFor(2));
    auto entries = view.entries();
    EXPECT_EQ(entries[0].message, "Starting audio input");
    EXPECT_EQ(entries[1].time, "12:00:00");
    EXPECT_EQ(entries[1].message, "Invalid file request x.mp3");
    EXPECT_TRUE(entries[1].error);
    // The reply to a synchronisation comes after the restart has been carried out.
    EXPECT_TRUE(link.sendRestartRequest());
    EXPECT_TRUE(link.synchronise(5000));
    EXPECT_EQ(restarts.load(), 1);
    link.detach();
    EXPECT_FALSE(link.sendRestartRequest());
    server.stop(5000);
    server.stopClients();
}

// The service's earlier lines come first and in their order, also when lines written after
// the desktop attached were sent before the history; with or without waiting for the reply.
TEST(DesktopLink, HistoryComesBeforeTheLinesWrittenAfterAttaching) {
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait);
        testing::TempFolder folder;
        std::string path = folder / "Aircaster Service";
        Joined<PipeServer> server(path, [] {});
        ASSERT_TRUE(server.createPipeInstance());
        server.start(kPriorityNormal);
        for (int i = 0; i < 3; ++i)
            server.forwardLogLine("11:00:0" + std::to_string(i), "before " + std::to_string(i),
                                  false);
        testing::RecordingLogView view;
        Joined<DesktopLink> link(path, &view);
        ASSERT_TRUE(link.attach());
        ASSERT_TRUE(attachedWithin(server, 1, 10000));
        // Written after the attachment, queued ahead of the history.
        server.forwardLogLine("11:00:05", "after 0", false);
        link.startReading();
        if (wait) {
            ASSERT_TRUE(link.requestHistory(5000));
            EXPECT_EQ(link.replyValue(), 3u);
        } else {
            ASSERT_TRUE(link.sendHistoryRequest());
        }
        server.forwardLogLine("11:00:06", "after 1", false);
        ASSERT_TRUE(view.waitFor(5));
        std::vector<std::string> messages;
        for (const auto& e : view.entries()) messages.push_back(e.message);
        EXPECT_EQ(messages, (std::vector<std::string>{"before 0", "before 1", "before 2", "after 0",
                                                      "after 1"}));
        EXPECT_EQ(view.entries()[0].time, "11:00:00");
        link.detach();
        server.stop(5000);
        server.stopClients();
    }
}

TEST(DesktopLink, ABrokenLinkIsMadeAgainOnceThenTheThreadEnds) {
    testing::TempFolder folder;
    std::string path = folder / "Aircaster Service";
    EXPECT_FALSE(Joined<DesktopLink>(path, nullptr).attach());  // nothing listens
    UniqueFd listening = listenLocalSocket(path, 0660);
    ASSERT_TRUE(listening.valid());
    EndWatch events;
    Joined<DesktopLink> link(path, nullptr, &events);
    ASSERT_TRUE(link.attach());
    link.startReading();
    // Each connection is accepted and dropped at once, as by a service that is going away.
    int accepted = 0;
    auto start = testing::Clock::now();
    while (testing::msSince(start) < 1500) {
        if (acceptLocalClient(listening.get()).valid()) {
            ++accepted;
        } else {
            testing::pace(5);
        }
        if (events.ended.isSet()) break;
    }
    EXPECT_TRUE(waitForEvent(events.ended, 3000) == EventWait::First);
    EXPECT_EQ(accepted, 2);  // the first connection and the one new one
    // A connection is in the queue as soon as it is made, and the link makes none after it
    // told of its end: none is waiting now, so there was no third.
    EXPECT_FALSE(acceptLocalClient(listening.get()).valid());
}

}  // namespace
}  // namespace aircaster
