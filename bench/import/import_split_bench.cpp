// Where an import's time goes, for each file given: decoding alone (the dispatcher and the
// decoder, a decoder program included), decoding with each copy's conversion (downmix,
// resampler, limiter), and the whole import of both copies, with the CPU time of this
// process (decoding and conversion) and of its children (the encoders and decoder programs).
// Run with AIRCASTER_ROOT pointing at a world where mp3el (and the decoder programs) are
// registered.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "audio/audio_pump.h"
#include "audio/dsp/convert_to.h"
#include "audio/dsp/stereo_downmix.h"
#include "audio/error_stream.h"
#include "core/progress_pump.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "recordings/encoder_command.h"
#include "recordings/import_files.h"
#include "recordings/open_recording.h"
#include "recordings/pump_to_sink.h"

namespace {

using namespace aircaster;
using Clock = std::chrono::steady_clock;

struct Times {
    double wall = 0, self = 0, children = 0;
};

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

Times now() {
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
            seconds(self.ru_utime) + seconds(self.ru_stime),
            seconds(children.ru_utime) + seconds(children.ru_stime)};
}

Times since(const Times& start) {
    const Times t = now();
    return {t.wall - start.wall, t.self - start.self, t.children - start.children};
}

class PrintedBox : public MessageBox {
public:
    void showWarning(std::string_view title, std::string_view text) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                     static_cast<int>(text.size()), text.data());
    }
};

// Opens `path` and reads it to its end, converted for a copy at `kbps` when kbps > 0.
Times decodePass(const std::string& path, int kbps, ProgressPump& window) {
    const Times start = now();
    StreamRef s = makeErrorStream(StreamError::Empty);
    if (openRecording(path, s, window) != TaskResult::Done || !s->ok()) return {};
    if (kbps > 0) {
        uint8_t channels = 0;
        int32_t rate = 0;
        std::string command;
        buildEncoderCommand(recordingEncoderSettings(kbps), s->channels(), channels,
                            s->sampleRate(), rate, "-", command);
        if (StereoDownmix::needed(s->channels())) s = StreamRef(new StereoDownmix(s));
        convertTo(s, rate, channels);
        limitPeaks(s, kEncoderCeiling);
    }
    pumpStream(*s, [](const int32_t*, int32_t) { return true; });
    return since(start);
}

}  // namespace

int main(int argc, char** argv) {
    PrintedBox box;
    HiddenProgress window(box);
    std::printf("%-12s %9s %9s %9s %9s | %9s %9s %9s\n", "file", "decode", "+conv Hi", "+conv Lo",
                "import", "self cpu", "enc cpu", "dec prog");
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        const Times decode = decodePass(path, 0, window);
        const Times high = decodePass(path, readInt(setting::kBroadBandKbps), window);
        const Times low = decodePass(path, readInt(setting::kDialUpKbps), window);
        const Times start = now();
        ImportOutcome outcome;
        importFiles({path}, window, &outcome);
        const Times import = since(start);
        // A decoder program runs once per import (both copies read its WAV).
        const double programs = decode.children;
        std::printf("%-12s %8.2fs %8.2fs %8.2fs %8.2fs | %8.2fs %8.2fs %8.2fs%s\n",
                    path.substr(path.find_last_of('/') + 1).c_str(), decode.wall, high.wall,
                    low.wall, import.wall, import.self, import.children - programs, programs,
                    outcome.copiesFailed ? "  (a copy failed)" : "");
    }
    return 0;
}
