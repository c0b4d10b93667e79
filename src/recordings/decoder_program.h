#pragma once
// Decoder programs: outside programs, installed on demand as components, that decode one
// recording into a file at the path they are given.
#include <string>
#include <string_view>

#include "core/progress_pump.h"

namespace aircaster {

// The longest a decoder program may run: with a moving bar, and (AMR) without one.
constexpr int kDecoderProgramLimitMs = 3'600'000;
constexpr int kAmrProgramLimitMs = 360'000;

// The command line of component `component` ("aacdec", "oggdec", "flacdec", "actdec",
// "shndec", "amrdec") at `programPath`, decoding `input` into `output`. Empty for any other
// component.
std::string decoderCommandLine(std::string_view component, std::string_view programPath,
                               std::string_view input, std::string_view output);

// Decodes `input` into `output` with the program of `component`: line 0 `title` (kept when
// empty), line 1 the file name; the component is installed when missing (its result other
// than 0 is returned); then the program runs with the limit given, the bar moving when
// `moveBar`. 0 when the program ended (its exit code is not looked at), 1 cancelled, 2
// failed or ran past its limit.
int runDecoderProgram(std::string_view component, std::string_view title, const std::string& input,
                      const std::string& output, ProgressPump& window,
                      int limitMs = kDecoderProgramLimitMs, bool moveBar = true);

}  // namespace aircaster
