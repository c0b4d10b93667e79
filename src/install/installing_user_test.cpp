#include "install/installing_user.h"

#include <gtest/gtest.h>

#include <span>

#include "install/install_test_support.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "shell/instance_socket.h"
#include "testing/forked_child.h"
#include "testing/socket_pair.h"

namespace aircaster {
namespace {

using namespace testing;

using CloseRunningInstance = InstallFixture;

// Reads `count` bytes, fewer when the pipe ends first: how many came.
size_t readUpTo(int fd, char* to, size_t count) {
    size_t total = 0;
    while (total < count) {
        size_t got = 0;
        auto buffer = std::span<uint8_t>(reinterpret_cast<uint8_t*>(to) + total, count - total);
        if (readSome(fd, buffer, got) != FdResult::Done) break;
        total += got;
    }
    return total;
}

// The installing user's running window gets the exit request over that user's own instance
// socket, from a process of that user's; a window that ends at its request is not asked again.
TEST_F(CloseRunningInstance, AsksTheInstallingUsersWindowToExit) {
    ChildPipe report;
    ASSERT_TRUE(report.open());
    ForkedChild window([&] {
        // A desktop process of the user's: it listens where that user's desktop listens and
        // reports each request it reads, with the id of the user that sent it.
        report.read.reset();
        if (!switchToAccount(user.account, false)) return 2;
        setenv("HOME", userHome.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        UniqueFd listener = listenForInstances(instanceSocketPath());
        if (!listener.valid()) return 3;
        (void)::aircaster::writeAll(report.write.get(), "R");
        for (;;) {
            if (waitReadable(listener.get(), 30000) != FdResult::Done) return 4;
            UniqueFd client = acceptLocalClient(listener.get());
            if (!client.valid()) continue;
            const auto peer = peerUserId(client.get());
            auto request = readInstanceRequest(client.get(), 5000);
            if (request && request->request == InstanceRequest::Exit) {
                const char line[2] = {'E', static_cast<char>(peer == kUserId ? 'u' : 'x')};
                (void)::aircaster::writeAll(report.write.get(), std::string_view(line, 2));
                return 0;  // the window ends at the request
            }
        }
    });
    ASSERT_TRUE(window.valid());
    report.write.reset();
    char ready = 0;
    ASSERT_EQ(readUpTo(report.read.get(), &ready, 1), 1u);
    ASSERT_EQ(ready, 'R');

    closeRunningInstanceOf(user);
    char line[3] = {};
    EXPECT_EQ(readUpTo(report.read.get(), line, 2), 2u);
    EXPECT_STREQ(line, "Eu") << "the exit request came from a process of another user";
    // Nothing more: the window that ended is not asked again.
    EXPECT_EQ(readUpTo(report.read.get(), line, 1), 0u);
    report.read.reset();
    const int status = window.wait();
    EXPECT_TRUE(status == 0) << status;
}

}  // namespace
}  // namespace aircaster
