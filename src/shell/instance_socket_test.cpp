#include <gtest/gtest.h>

#include "platform/local_socket.h"
#include "shell/instance_socket.h"
#include "shell/pipe_message.h"
#include "testing/socket_pair.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// The requests that reach the listening end, read as the running desktop reads them.
std::optional<InstanceMessage> nextRequest(int listening) {
    UniqueFd client;
    if (!testing::waitUntil([&] { return (client = acceptLocalClient(listening)).valid(); }, 1000))
        return std::nullopt;
    return readInstanceRequest(client.get(), 1000);
}

TEST(InstanceSocket, ASecondStartFindsTheFirstAndSendsItsRequests) {
    testing::TempFolder folder;
    const std::string path = folder / "Aircaster Desktop";
    SocketInstanceFinder finder(path);
    EXPECT_EQ(finder.findInstanceWindow(), nullptr);  // nobody listens yet

    UniqueFd listening = listenForInstances(path);
    ASSERT_TRUE(listening.valid());
    auto window = finder.findInstanceWindow();
    ASSERT_NE(window, nullptr);
    // The finder's own probe connects and sends nothing.
    EXPECT_FALSE(nextRequest(listening.get()).has_value());

    window->postShowRequest(2);
    auto show = nextRequest(listening.get());
    ASSERT_TRUE(show.has_value());
    EXPECT_EQ(show->request, InstanceRequest::Show);
    EXPECT_EQ(show->arguments, 2);
    window->postExitRequest();
    auto exit = nextRequest(listening.get());
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->request, InstanceRequest::Exit);

    // A second listener at the same path is refused while the first one lives.
    EXPECT_FALSE(listenForInstances(path).valid());
    listening = UniqueFd();
    EXPECT_EQ(finder.findInstanceWindow(), nullptr);
}

TEST(InstanceSocket, AnythingButARequestIsIgnored) {
    testing::TempFolder folder;
    const std::string path = folder / "Aircaster Desktop";
    UniqueFd listening = listenForInstances(path);
    ASSERT_TRUE(listening.valid());
    struct Case {
        const char* what;
        PipeHeader header;
    };
    const Case cases[] = {
        {"wrong magic", {0x4321, 1128, 0, 0, 0}},
        {"other type", {kPipeMagic, kRestartRequest, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        UniqueFd fd = connectLocalSocket(path);
        ASSERT_TRUE(fd.valid());
        const auto bytes = encodeHeader(c.header);
        ASSERT_TRUE(testing::writeAll(
            fd.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        EXPECT_FALSE(nextRequest(listening.get()).has_value()) << c.what;
    }
    // A client that sends half a header and waits is given up after the time.
    UniqueFd slow = connectLocalSocket(path);
    ASSERT_EQ(write(slow.get(), "\x34\x12\x68", 3), 3);
    UniqueFd client;
    testing::waitUntil([&] { return (client = acceptLocalClient(listening.get())).valid(); }, 1000);
    ASSERT_TRUE(client.valid());
    const auto start = testing::Clock::now();
    EXPECT_FALSE(readInstanceRequest(client.get(), 100).has_value());
    EXPECT_LT(testing::msSince(start), 3000);
}

}  // namespace
}  // namespace aircaster
