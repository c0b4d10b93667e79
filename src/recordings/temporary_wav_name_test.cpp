#include "recordings/temporary_wav_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "recordings/recordings_test_support.h"
#include "testing/files.h"
#include "testing/forked_child.h"

namespace aircaster {
namespace {

using testing::readFile;
using testing::writeFile;

bool exists(const std::string& path) {
    return entryFacts(path).has_value();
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
        auto facts = entryFacts(at("Temp1.wav"));
        ASSERT_TRUE(facts.has_value());
        EXPECT_TRUE(facts->isRegularFile());
        EXPECT_EQ(facts->size, 0);
        EXPECT_EQ(facts->mode, 0600u);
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
    ASSERT_TRUE(testing::makeLink(target, at("Temp1.lck")));
    ASSERT_TRUE(testing::makeLink(target, at("Temp2.wav")));
    TemporaryWavName first, second;
    ASSERT_TRUE(first.reserve(folder_.path()));
    ASSERT_TRUE(second.reserve(folder_.path()));
    // The lock link made number 1 unusable this time (and was removed); the WAV link of
    // number 2 was deleted, not its target, and a file of ours took its place.
    EXPECT_EQ(first.number(), 2);
    EXPECT_EQ(second.number(), 1);
    auto facts = entryFacts(at("Temp2.wav"));
    ASSERT_TRUE(facts.has_value());
    EXPECT_TRUE(facts->isRegularFile());
    EXPECT_EQ(facts->size, 0);
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{7, 7}));
}

TEST_F(TemporaryWavNames, ProcessesReservingAtOnceNeverShareANumber) {
    // Children reserve at the same moment, report their numbers through a pipe and hold
    // the reservation until the parent has all the reports.
    constexpr int kChildren = 6;
    ChildPipe report, go, release;
    ASSERT_TRUE(report.open());
    ASSERT_TRUE(go.open());
    ASSERT_TRUE(release.open());
    std::vector<testing::ForkedChild> children;
    for (int i = 0; i < kChildren; ++i) {
        children.emplace_back([&] {
            go.write.reset();
            release.write.reset();
            report.read.reset();
            uint8_t c = 0;
            (void)readExact(go.read.get(), std::span<uint8_t>(&c, 1));
            TemporaryWavName name;
            char n = name.reserve(folder_.path()) ? static_cast<char>(name.number()) : 0;
            (void)writeAll(report.write.get(), std::string_view(&n, 1));
            // The end of the pipe, when the parent closes it.
            (void)readExact(release.read.get(), std::span<uint8_t>(&c, 1));
            return 0;
        });
        ASSERT_TRUE(children.back().valid());
    }
    go.read.reset();
    release.read.reset();
    report.write.reset();
    ASSERT_EQ(writeAll(go.write.get(), std::string(kChildren, 'g')), FdResult::Done);
    std::vector<int> numbers;
    for (int i = 0; i < kChildren; ++i) {
        uint8_t n = 0;
        if (readExact(report.read.get(), std::span<uint8_t>(&n, 1)) != FdResult::Done) break;
        numbers.push_back(static_cast<char>(n));
    }
    go.write.reset();
    release.write.reset();
    report.read.reset();
    for (auto& child : children) child.wait();
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace aircaster
