#include "ui/recording_mixer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/temp_folder.h"
#include "testing/threads.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::Clock;
using testing::msSince;

// Fake mixer programs on a PATH of the test's own: each notes how it was started, then stays
// running a while, as a mixer window would.
class RecordingMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/mixer-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        const char* path = getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", folder_.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath_.c_str(), 1);
        std::string command = "rm -rf '" + folder_ + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder_;
    }
    void addProgram(const std::string& name) {
        std::string path = folder_ + "/" + name;
        std::ofstream script(path);
        script << "#!/bin/sh\necho \"" << name << " $*\" >> '" << folder_ << "/started'\nsleep 2\n";
        script.close();
        testing::setMode(path, 0755);
    }
    // The first line a started program wrote, waiting up to two seconds for it.
    std::string started() {
        std::string line;
        auto end = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < end) {
            std::ifstream in(folder_ + "/started");
            if (std::getline(in, line)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    std::string folder_;
    std::string savedPath_;
};

TEST_F(RecordingMixerTest, StartsTheDesktopMixerWithoutWaitingAndLeavesNoChild) {
    struct Case {
        std::vector<std::string> programs;
        bool opens;
        const char* started;
    } cases[] = {
        {{"pavucontrol", "x-terminal-emulator", "alsamixer"}, true, "pavucontrol --tab=4"},
        {{"x-terminal-emulator", "alsamixer"}, true, "x-terminal-emulator -e"},
        {{"alsamixer"}, false, ""},
        {{}, false, ""},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const std::string& p : c.programs) addProgram(p);
        auto t = Clock::now();
        EXPECT_EQ(openRecordingMixer(), c.opens);
        EXPECT_LT(msSince(t), 1000) << "waited for the mixer";
        // The program runs on, but is not this process's child: nothing to reap, no zombie.
        // The only child allowed is a sanitizer's symbolizer, which a sanitized test program
        // starts for itself.
        for (int child : testing::childProcesses()) {
            const std::string command = testing::commandLineOf(child);
            EXPECT_NE(command.find("symbolizer"), std::string::npos) << child << ": " << command;
        }
        std::string line = c.opens ? started() : std::string();
        EXPECT_EQ(line.substr(0, strlen(c.started)), c.started);
        if (std::string(c.started) == "x-terminal-emulator -e") {
            EXPECT_NE(line.find(folder_ + "/alsamixer"), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace aircaster
