#include "platform/system_account.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace aircaster {
namespace {

// The service's own account: made once on this machine and left there, as an installation
// leaves it, so running the test again finds it.
constexpr const char* kAccount = "aircaster";

// Binds 127.0.0.1 on the first free port below 1024 from `from`; the port, or -1.
int bindLowPort(int from) {
    for (int port = from; port < 1024; ++port) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int r = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int error = errno;
        close(fd);
        if (r == 0) return port;
        if (error == EACCES) return -1;
    }
    return -1;
}

TEST(SystemAccount, TheServiceAccountIsMadeOnceAndTheSwitchKeepsOnlyLowPorts) {
    if (geteuid() != 0) GTEST_SKIP() << "making accounts needs root";
    ASSERT_TRUE(ensureSystemAccount(kAccount, "audio", "/var/lib/aircaster", "Aircaster Service"));
    ASSERT_TRUE(ensureSystemAccount(kAccount, "audio", "/var/lib/aircaster", "Aircaster Service"));
    auto account = lookupAccount(kAccount);
    ASSERT_TRUE(account.has_value());
    EXPECT_NE(account->uid, 0u);
    EXPECT_EQ(lookupGroup(kAccount), account->gid);
    auto audio = lookupGroup("audio");
    ASSERT_TRUE(audio.has_value());
    EXPECT_NE(std::find(account->groups.begin(), account->groups.end(), *audio),
              account->groups.end());

    // A program in a folder closed to the account cannot be its service.
    EXPECT_TRUE(accountCanExecute(*account, "/bin/true"));
    char closed[] = "/tmp/aircaster-closed-XXXXXX";
    ASSERT_NE(mkdtemp(closed), nullptr);  // 0700, root's
    std::string program = std::string(closed) + "/true";
    ASSERT_EQ(symlink("/bin/true", program.c_str()), 0);
    EXPECT_FALSE(accountCanExecute(*account, program));
    unlink(program.c_str());
    rmdir(closed);

    for (bool keep : {true, false}) {
        pid_t child = fork();
        if (child == 0) {
            if (!switchToAccount(*account, keep)) _exit(10);
            if (getuid() != account->uid || geteuid() != account->uid || getgid() != account->gid)
                _exit(11);
            if (setuid(0) == 0) _exit(12);  // no way back to root
            bool bound = bindLowPort(900) > 0;
            _exit(bound == keep ? 0 : 13);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "keep " << keep;
    }
}

}  // namespace
}  // namespace aircaster
