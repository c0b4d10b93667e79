#include "recordings/temporary_wav_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "recordings/recordings_test_support.h"

namespace aircaster {
namespace {

using testing::readFile;
using testing::writeFile;

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

class TemporaryWavNames : public ::testing::Test {
protected:
    std::string at(const std::string& name) const { return folder_ / name; }
    testing::TempFolder folder_;
};

TEST_F(TemporaryWavNames, ConcurrentReservationsTakeTheNextNumbers) {
    TemporaryWavName first, second, third;
    ASSERT_TRUE(first.reserve(folder_.path()));
    ASSERT_TRUE(second.reserve(folder_.path()));
    EXPECT_EQ(first.path(), at("Temp1.wav"));
    EXPECT_EQ(second.path(), at("Temp2.wav"));
    EXPECT_TRUE(exists(at("Temp1.lck")));
    EXPECT_TRUE(exists(at("Temp2.lck")));
    // Given up, a number is free again and its lock file is gone.
    first.release();
    EXPECT_FALSE(exists(at("Temp1.lck")));
    ASSERT_TRUE(third.reserve(folder_.path()));
    EXPECT_EQ(third.number(), 1);
}

TEST_F(TemporaryWavNames, ALeftoverWavIsReplacedAndOneInUseIsSkipped) {
    writeFile(at("Temp1.wav"), {1, 2, 3});
    writeFile(at("Temp1.lck"), {});  // a lock left by a process that died
    {
        TemporaryWavName name;
        ASSERT_TRUE(name.reserve(folder_.path()));
        EXPECT_EQ(name.number(), 1);
        // Made anew: empty, this user's alone.
        struct stat st {};
        ASSERT_EQ(lstat(at("Temp1.wav").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // A reader of an earlier import still has Temp1.wav open: its number is in use.
    writeFile(at("Temp1.wav"), {1, 2, 3});
    SharedFile reader = SharedFile::open(at("Temp1.wav"), kAccessRead, kShareRead | kShareWrite,
                                         FileCreation::OpenExisting);
    ASSERT_TRUE(reader.valid());
    TemporaryWavName name;
    ASSERT_TRUE(name.reserve(folder_.path()));
    EXPECT_EQ(name.number(), 2);
    EXPECT_EQ(readFile(at("Temp1.wav")).size(), 3u);
}

TEST_F(TemporaryWavNames, LinksAreNeverFollowed) {
    const std::string target = at("precious");
    writeFile(target, {7, 7});
    ASSERT_EQ(symlink(target.c_str(), at("Temp1.lck").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), at("Temp2.wav").c_str()), 0);
    TemporaryWavName first, second;
    ASSERT_TRUE(first.reserve(folder_.path()));
    ASSERT_TRUE(second.reserve(folder_.path()));
    // The lock link made number 1 unusable this time (and was removed); the WAV link of
    // number 2 was deleted, not its target, and a file of ours took its place.
    EXPECT_EQ(first.number(), 2);
    EXPECT_EQ(second.number(), 1);
    struct stat st {};
    ASSERT_EQ(lstat(at("Temp2.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{7, 7}));
}

TEST_F(TemporaryWavNames, ProcessesReservingAtOnceNeverShareANumber) {
    // Children reserve at the same moment, report their numbers through a pipe and hold
    // the reservation until the parent has all the reports.
    constexpr int kChildren = 6;
    int report[2], go[2], release[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(release), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            close(release[1]);
            close(report[0]);
            char c;
            (void)!read(go[0], &c, 1);
            TemporaryWavName name;
            char n = name.reserve(folder_.path()) ? static_cast<char>(name.number()) : 0;
            (void)!write(report[1], &n, 1);
            (void)!read(release[0], &c, 1);  // the end of the pipe, when the parent closes it
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(release[0]);
    close(report[1]);
    ASSERT_EQ(write(go[1], std::string(kChildren, 'g').data(), kChildren), kChildren);
    std::vector<int> numbers;
    for (int i = 0; i < kChildren; ++i) {
        char n = 0;
        if (read(report[0], &n, 1) != 1) break;
        numbers.push_back(n);
    }
    close(go[1]);
    close(release[1]);
    close(report[0]);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace aircaster
