/*
 * Exercises the listening, connecting and accepting calls with real sockets in a temporary folder.
 * A helper plays both ends on one thread, so a test can tell a working listener from a socket file
 * that merely exists. The tests take one name through its life (free, held, left behind, taken
 * again), try a path too long for a socket address, and fork a child that gives up root to see a
 * connection denied.
 */
#include "platform/local_socket.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

// A client connects and sends a byte; the listener accepts it (past a probe that a second
// listener may have left in the queue) and receives the byte.
bool talks(const UniqueFd& listening, const std::string& path) {
    // The kernel completes a connection as soon as it is queued at the listener, so one thread can
    // connect first and accept later.
    UniqueFd client = connectLocalSocket(path);
    if (!client.valid()) return false;
    bool ok = send(client.get(), "x", 1, MSG_NOSIGNAL) == 1;
    char c = 0;
    // Each round takes one client from the queue or sleeps 10 ms when none waits, so an empty
    // queue is given up after about 2 seconds.
    for (int i = 0; ok && i < 200 && c != 'x'; ++i) {
        UniqueFd served = acceptLocalClient(listening.get());
        if (!served.valid()) {
            usleep(10000);
            continue;
        }
        // Only a negative result is retried. A probe that was closed gives 0 at once, which leaves
        // c at 0 and sends the outer loop on to the next client.
        for (int j = 0; j < 100 && recv(served.get(), &c, 1, MSG_DONTWAIT) < 0; ++j) usleep(10000);
    }
    return ok && c == 'x';
}

TEST(LocalSocket, ListensWithItsModeAndReplacesOnlyADeadSocket) {
    testing::TempFolder folder;
    std::string path = folder / "Aircaster Service";
    UniqueFd first = listenLocalSocket(path, 0660);
    ASSERT_TRUE(first.valid());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_TRUE(talks(first, path));
    // Someone listens: a second service does not take the name.
    EXPECT_FALSE(listenLocalSocket(path, 0660).valid());
    // The refused attempt must have left the socket file alone: the path still leads to the first
    // listener.
    EXPECT_TRUE(talks(first, path));
    // A socket file left by a process that ended is replaced.
    first.reset();
    LocalConnectError error;
    // Closing a listening socket does not remove its file, so the outcome here is Refused, while a
    // name that was never made gives Missing.
    EXPECT_FALSE(connectLocalSocket(path, &error).valid());
    EXPECT_EQ(error, LocalConnectError::Refused);
    UniqueFd second = listenLocalSocket(path, 0660);
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(talks(second, path));
    EXPECT_FALSE(connectLocalSocket(folder / "none", &error).valid());
    EXPECT_EQ(error, LocalConnectError::Missing);
}

TEST(LocalSocket, APathLongerThanTheAddressWorks) {
    testing::TempFolder folder;
    // Linux holds 108 bytes of path in a socket address; each round adds 26 characters until the
    // folder alone exceeds that.
    std::string deep = folder.path();
    while (deep.size() < 150) deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    std::string path = deep + "/Aircaster Service";
    UniqueFd listening = listenLocalSocket(path, 0660);
    ASSERT_TRUE(listening.valid());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(talks(listening, path));
}

TEST(LocalSocket, AProcessWithoutPermissionCannotConnect) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testing::TempFolder folder;
    // Others must be able to pass through the folder, so that the denial comes from the socket's
    // own mode 0660.
    chmod(folder.path().c_str(), 0755);
    std::string path = folder / "Aircaster Service";
    UniqueFd listening = listenLocalSocket(path, 0660);
    ASSERT_TRUE(listening.valid());
    pid_t child = fork();
    if (child == 0) {
        // nobody, in no group of the socket's
        gid_t none = 65534;
        // The groups go first, because after setuid the child no longer has the right to change
        // them. Exit code 3 tells a failed setup from a wrong result, which is 1.
        if (setgroups(1, &none) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        LocalConnectError error;
        bool refused =
            !connectLocalSocket(path, &error).valid() && error == LocalConnectError::Denied;
        // _exit skips the destructors and exit handlers inherited through the fork, so the child
        // does not remove the parent's temporary folder.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace aircaster
