#include "install/installing_user.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install/install_test_support.h"
#include "shell/instance_socket.h"

namespace aircaster {
namespace {

using namespace testing;

using CloseRunningInstance = InstallFixture;

// The installing user's running window gets the exit request over that user's own instance
// socket, from a process of that user's; a window that ends at its request is not asked again.
TEST_F(CloseRunningInstance, AsksTheInstallingUsersWindowToExit) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t window = fork();
    ASSERT_GE(window, 0);
    if (window == 0) {
        // A desktop process of the user's: it listens where that user's desktop listens and
        // reports each request it reads, with the id of the user that sent it.
        close(report[0]);
        if (!switchToAccount(user.account, false)) _exit(2);
        setenv("HOME", userHome.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        UniqueFd listener = listenForInstances(instanceSocketPath());
        if (!listener.valid()) _exit(3);
        const char ready = 'R';
        (void)!write(report[1], &ready, 1);
        for (;;) {
            pollfd p{listener.get(), POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0) _exit(4);
            UniqueFd client(accept(listener.get(), nullptr, nullptr));
            if (!client.valid()) continue;
            ucred peer{};
            socklen_t size = sizeof peer;
            getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size);
            auto request = readInstanceRequest(client.get(), 5000);
            if (request && request->request == InstanceRequest::Exit) {
                const char line[2] = {'E', static_cast<char>(peer.uid == kUserId ? 'u' : 'x')};
                (void)!write(report[1], line, 2);
                _exit(0);  // the window ends at the request
            }
        }
    }
    close(report[1]);
    char ready = 0;
    ASSERT_EQ(read(report[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'R');

    closeRunningInstanceOf(user);
    char line[3] = {};
    EXPECT_EQ(read(report[0], line, 2), 2);
    EXPECT_STREQ(line, "Eu") << "the exit request came from a process of another user";
    // Nothing more: the window that ended is not asked again.
    EXPECT_EQ(read(report[0], line, 1), 0);
    close(report[0]);
    int status = 0;
    waitpid(window, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace aircaster
