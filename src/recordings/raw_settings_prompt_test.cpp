/*
 * Checks the rate limits with their save and reload, and the once-per-operation prompt. The prompt
 * tests put a recording fake in the dialog's place and pass it a run of paths sharing one flag.
 * Expected defaults hold because the fixture gives each test its own settings root.
 */
#include "recordings/raw_settings_prompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace aircaster {
namespace {

// Every test reads and writes the settings of a machine root of its own.
class RawSettingsPromptTest : public ::testing::Test {
protected:
    testing::ScopedAircasterRoot root_;
};

// Records the section and settings of each call and returns a preset answer, so a test sees both
// how often and with what the dialog was shown.
class FakePrompt : public RawSettingsPrompt {
public:
    bool show(RawAudioSettings& settings, std::string_view section) override {
        shown.emplace_back(section);
        seen = settings;
        return answer;
    }
    std::vector<std::string> shown;
    RawAudioSettings seen;
    bool answer = true;
};

TEST_F(RawSettingsPromptTest, DialogAcceptsRatesInRange) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Both limits are accepted themselves, with values outside on either side; a leading blank is
    // tolerated, while text without a number fails like a rate out of range.
    for (const auto c :
         {Case{"5000", false}, Case{"200000", false}, Case{"6000", true}, Case{"196000", true},
          Case{" 22050", true}, Case{"abc", false}, Case{"-8000", false}}) {
        RawAudioSettings s;
        std::string message;
        EXPECT_EQ(acceptRawSettings(1, c.text, 1, setting::kRawAudioSection, s, message), c.ok)
            << c.text;
        EXPECT_EQ(message, c.ok ? "" : std::string(kRawRateMessage)) << c.text;
        if (c.ok) {
            // The fallback rate of 1 is none of the accepted rates, so a record that was not saved
            // would show up here.
            RawAudioSettings back = loadRawSettings(setting::kRawAudioSection, 1, 1);
            EXPECT_EQ(back.sampleRate, std::atoi(c.text));
            EXPECT_EQ(back.channels, 2);
            EXPECT_EQ(back.codec, 1);
        }
    }
}

TEST_F(RawSettingsPromptTest, AskOncePerAddOperation) {
    {
        FakePrompt p;
        bool flag = true;
        EXPECT_TRUE(askRawSettings("/x/a.wav", flag, p));
        // The .wav left the flag set, so this file is the first to ask; its upper-case extension
        // still matches. The .vox and .snd after it pass without a dialog.
        EXPECT_TRUE(askRawSettings("/x/b.RAW", flag, p));
        EXPECT_TRUE(askRawSettings("/x/c.vox", flag, p));
        EXPECT_TRUE(askRawSettings("/x/d.snd", flag, p));
        EXPECT_EQ(p.shown, std::vector<std::string>{"RawAudio"});
        EXPECT_EQ(p.seen.sampleRate, 44100);
        EXPECT_EQ(p.seen.codec, 3);
    }
    {
        // A fresh flag stands for a new add operation; now the .vox comes first and its section is
        // used.
        FakePrompt p;
        bool flag = true;
        EXPECT_TRUE(askRawSettings("/x/c.vox", flag, p));
        EXPECT_TRUE(askRawSettings("/x/b.raw", flag, p));
        EXPECT_EQ(p.shown, std::vector<std::string>{"VoxAudio"});
        EXPECT_EQ(p.seen.sampleRate, 8000);
        EXPECT_EQ(p.seen.codec, 0);
    }
    {
        FakePrompt p;
        p.answer = false;
        bool flag = true;
        // Cancel must come back as false, not as a file that needs no settings.
        EXPECT_FALSE(askRawSettings("/x/c.snd", flag, p));
    }
}

}  // namespace
}  // namespace aircaster
