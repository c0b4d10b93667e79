#pragma once
// The Codec Settings dialog of aircasterctl: the settings of headerless files asked on the
// terminal, or answered up front with --raw-rate, --raw-channels and --raw-codec. Without a
// terminal and without answers the stored settings are taken as they are.
#include <cstdio>
#include <optional>

#include "recordings/raw_settings_prompt.h"

namespace aircaster::ctl {

struct RawAnswers {
    std::optional<int> rate;
    std::optional<int> channels;  // 1 or 2
    std::optional<int> codec;     // index into the codec list
    bool any() const { return rate || channels || codec; }
};

class ConsoleRawPrompt : public RawSettingsPrompt {
public:
    // Questions go to `out`, answers come from `in`; `interactive` says whether `in` is a
    // terminal that can be asked.
    ConsoleRawPrompt(RawAnswers answers, FILE* in, FILE* out, bool interactive)
        : answers_(answers), in_(in), out_(out), interactive_(interactive) {}

    bool show(RawAudioSettings& settings, std::string_view section) override;

private:
    // One answer: false at the end of the input (a cancel); `line` empty keeps the value.
    bool ask(const char* question, std::string& line);

    RawAnswers answers_;
    FILE* in_;
    FILE* out_;
    bool interactive_;
};

}  // namespace aircaster::ctl
