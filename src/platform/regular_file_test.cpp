/*
 * Checks the regular-file functions against real files, links, FIFOs and sockets. One test puts
 * each kind of entry into a temporary folder and expects only the plain file to be accepted; the
 * other sends part of a file through a socket pair, then runs into the end of the file and a
 * closed peer.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

TEST(RegularFile, OnlyRegularFilesAreOpenedOrListed) {
    testing::TempFolder folder;
    std::ofstream(folder / "plain") << "plain bytes";
    // The link leads to a good regular file, so a refusal can only come from its being a link.
    ASSERT_EQ(symlink((folder / "plain").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((folder / "sub").c_str(), 0755), 0);
    auto plain = openRegularFile(folder / "plain");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->facts.size, 11);
    EXPECT_TRUE(regularFileFacts(folder / "plain").has_value());
    for (const char* name : {"link", "fifo", "sub", "missing"}) {
        EXPECT_FALSE(openRegularFile(folder / name).has_value()) << name;  // the FIFO: at once
        EXPECT_FALSE(regularFileFacts(folder / name).has_value()) << name;
    }
    // Comparing the whole list also shows that the link, the FIFO and the folder are left out.
    EXPECT_EQ(regularFileNames(folder.path()), std::vector<std::string>{"plain"});
}

TEST(RegularFile, SendsFromAnOffsetAndSurvivesAPeerThatWentAway) {
    testing::TempFolder folder;
    std::ofstream(folder / "data") << "0123456789";
    auto file = openRegularFile(folder / "data");
    ASSERT_TRUE(file.has_value());
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    UniqueFd ours(fds[0]), theirs(fds[1]);
    uint64_t offset = 3;
    // Starts as true to show that the call itself clears it.
    bool full = true;
    // Four bytes from offset 3 are "3456", which leaves the offset at 7.
    EXPECT_EQ(sendFileToSocket(ours.get(), file->fd.get(), offset, 4, full), 4);
    EXPECT_FALSE(full);
    EXPECT_EQ(offset, 7u);
    char got[8] = {};
    // There is room for 8 bytes, so receiving 4 shows that nothing beyond the requested count was
    // sent.
    EXPECT_EQ(recv(theirs.get(), got, sizeof got, 0), 4);
    EXPECT_EQ(std::string(got, 4), "3456");
    // Past the end of the file: a failure, not a wait.
    offset = 10;
    EXPECT_EQ(sendFileToSocket(ours.get(), file->fd.get(), offset, 5, full), -1);
    // The peer is gone: -1, and no SIGPIPE ends this test.
    theirs.reset();
    offset = 0;
    EXPECT_EQ(sendFileToSocket(ours.get(), file->fd.get(), offset, 10, full), -1);
}

}  // namespace
}  // namespace aircaster
