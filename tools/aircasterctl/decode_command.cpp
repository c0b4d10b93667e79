/*
 * Decodes one recording to its end and writes it as a 16-bit PCM WAV. The arguments are checked
 * before any file is opened; then openRecording supplies the stream, convertTo and limitPeaks
 * change it if asked, and pumpStream hands its blocks to a sink that narrows them to 16 bits and
 * appends them to the writer. One progress window serves both opening and writing, and it is where
 * an interrupt is noticed.
 */
#include "decode_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_pump.h"
#include "audio/audio_stream.h"
#include "audio/dsp/convert_to.h"
#include "audio/error_stream.h"
#include "audio/formats/wav_writer.h"
#include "console_progress.h"
#include "recordings/open_recording.h"

namespace aircaster::ctl {

namespace {

constexpr int32_t kImportCeiling = 0x7FFF0;
constexpr int32_t kMaxRate = 196000;
constexpr const char* kUsage =
    "usage: aircasterctl decode IN OUT.wav [--rate R] [--channels C] [--limit]\n";

bool parsePositive(const char* text, int max, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Nothing may follow the number: "48000" passes, "48k" stops at the k and is refused, and so
    // are empty text and 0. A number too large for long comes back from strtol as LONG_MAX and
    // fails the upper bound. `value` is set on success only.
    if (end == text || *end != '\0' || v < 1 || v > max) return false;
    value = static_cast<int>(v);
    return true;
}

// The decode itself; its result becomes the exit status.
TaskResult decode(int argc, char** argv) {
    std::vector<std::string> paths;
    int rate = 0;
    int channels = 0;
    bool limit = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--rate") == 0 || std::strcmp(a, "--channels") == 0) {
            // The third character tells --rate from --channels. `a` keeps pointing at the option
            // when i moves on to its value, so the message names the option.
            const bool isRate = a[2] == 'r';
            if (i + 1 >= argc ||
                !parsePositive(argv[++i], isRate ? kMaxRate : 2, isRate ? rate : channels)) {
                std::fprintf(stderr, "aircasterctl decode: bad value for %s\n%s", a, kUsage);
                return TaskResult::Failed;
            }
        } else if (std::strcmp(a, "--limit") == 0) {
            limit = true;
        } else if (a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "aircasterctl decode: unknown option '%s'\n%s", a, kUsage);
            return TaskResult::Failed;
        } else {
            paths.emplace_back(a);
        }
    }
    if (paths.size() != 2) {
        std::fputs(kUsage, stderr);
        return TaskResult::Failed;
    }

    // Every format the import reads, through the same dispatcher; its messages and the
    // decoders' progress go to the console.
    ConsoleProgress window("Decoding");
    StreamRef stream = makeErrorStream(StreamError::Empty);
    const TaskResult opened = openRecording(paths[0], stream, window);
    // The window's state comes first, so an interrupted opening ends as a cancel whatever result
    // openRecording gave.
    if (opened != TaskResult::Done) return window.cancelled() ? TaskResult::Cancelled : opened;
    if (!stream->ok()) {
        std::fprintf(stderr, "aircasterctl decode: cannot decode \"%s\"\n", paths[0].c_str());
        return TaskResult::Failed;
    }
    // The import's chain only when asked for: the limiter changes samples up to a block
    // ahead of a peak, so a plain decode leaves it out and saturates instead.
    if (rate != 0 || channels != 0) {
        // An option left at 0 keeps the stream's own value: --channels 1 alone turns 44100 Hz
        // stereo into 44100 Hz mono.
        convertTo(stream, rate != 0 ? rate : stream->sampleRate(),
                  static_cast<uint8_t>(channels != 0 ? channels : stream->channels()));
        limit = true;
    }
    if (limit) limitPeaks(stream, kImportCeiling);

    // Created after the conversion, because the rate and channel count must be those of the
    // changed stream.
    WavWriter out = WavWriter::createPcm(paths[1], stream->channels(),
                                         static_cast<uint32_t>(stream->sampleRate()), 16);
    if (!out.ok()) {
        std::fprintf(stderr, "aircasterctl decode: cannot create \"%s\"\n", paths[1].c_str());
        return TaskResult::Failed;
    }
    // Holds one block of kPumpBlockFrames frames for all channels. The sink reuses it for each
    // block, so a block must not be longer than that.
    std::vector<int16_t> pcm(static_cast<size_t>(kPumpBlockFrames) * stream->channels());
    window.setLine(0, "Writing WAV");
    window.setLine(1, paths[1]);
    window.setProgress(0);
    bool written = true;
    const PumpResult pumped = pumpStream(
        *stream,
        [&](const int32_t* samples, int32_t frames) {
            if (window.pumpMessages()) return false;
            const size_t count = static_cast<size_t>(frames) * stream->channels();
            toPcm16(samples, pcm.data(), count);
            written = out.append(std::span<const int16_t>(pcm.data(), count));
            return written;
        },
        [&](int64_t delivered, int64_t length) {
            // With no known length there is no share to show, and the bar stays where it is.
            if (length > 0) window.setProgress(static_cast<double>(delivered) / length);
        });
    // A cancel also makes the sink return false, so it is asked for before the next check, which
    // would report it as a write error.
    if (window.cancelled()) return TaskResult::Cancelled;
    // finish runs only when the pump was not stopped and the last append succeeded.
    if (pumped.stopped || !written || !out.finish()) {
        std::fprintf(stderr, "aircasterctl decode: cannot write \"%s\"\n", paths[1].c_str());
        return TaskResult::Failed;
    }
    return TaskResult::Done;
}

}  // namespace

int runDecodeCommand(int argc, char** argv) {
    return taskResultCode(decode(argc, argv));
}

}  // namespace aircaster::ctl
