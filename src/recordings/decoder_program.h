#pragma once
// Decoder programs: outside programs, installed on demand as components, that decode one
// recording into a file at the path they are given.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/progress_pump.h"

namespace aircaster {

// The longest a decoder program may run: with a moving bar, and (AMR) without one.
constexpr int kDecoderProgramLimitMs = 3'600'000;
constexpr int kAmrProgramLimitMs = 360'000;
// A program whose output has not grown for this long is stopped: it hangs.
constexpr int kDecoderStallMs = 60'000;
// The most a program's output may hold: 20 times its input plus 100 MB (no recording decodes
// to more), and never more than 4 GiB (what a WAV can describe).
constexpr int64_t kDecoderOutputFactor = 20;
constexpr int64_t kDecoderOutputSlackBytes = 100'000'000;
constexpr int64_t kDecoderOutputMaxBytes = int64_t{4} << 30;

// The most bytes a decoder program may write for an input of `inputBytes`.
int64_t decoderOutputLimit(int64_t inputBytes);

// The command line of component `component` ("aacdec", "oggdec", "flacdec", "actdec",
// "shndec", "amrdec") at `programPath`, decoding `input` into `output`. Empty for any other
// component.
std::string decoderCommandLine(std::string_view component, std::string_view programPath,
                               std::string_view input, std::string_view output);

// Decodes `input` into `output` (a file that exists, made by the caller) with the program of
// `component`: line 0 `title` (kept when empty), line 1 the file name; the component is
// installed when missing (its result other than Done is returned); then the program runs with
// the limit given, the bar moving when `moveBar`. A program whose output reaches
// decoderOutputLimit, or does not grow for `stallMs`, is stopped with a message. A program
// that is stopped, cancelled or past its limit is killed with everything it started. Done when
// the program ended with status 0, Cancelled, or Failed (another status, not started, ran
// past its limit or stopped), with a message that ends with the last lines the program wrote
// to its standard error.
TaskResult runDecoderProgram(std::string_view component, std::string_view title,
                             const std::string& input, const std::string& output,
                             ProgressPump& window, int limitMs = kDecoderProgramLimitMs,
                             bool moveBar = true, int stallMs = kDecoderStallMs);

}  // namespace aircaster
