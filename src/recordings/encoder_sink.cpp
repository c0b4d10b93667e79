/*
 * Feeds decoded samples to an encoder running as a child process, as 16-bit PCM through its
 * standard input. The constructor starts the child, write() converts and sends blocks, and
 * finish() closes the child and decides whether the copy succeeded. Problems are not thrown:
 * failure_ keeps the text, and a sink that could not start is flagged unusable.
 */
#include "recordings/encoder_sink.h"

#include <algorithm>
#include <bit>

#include "core/encoder_contract.h"

namespace aircaster {

namespace {

// How long the last lines of a failed encoder are waited for once it has ended.
constexpr int kErrorLinesMs = 1000;

}  // namespace

EncoderSink::EncoderSink(int32_t sampleRate, uint8_t channels, const std::string& command)
    : AudioSink(sampleRate, channels) {
    if (command.empty()) {
        failure_ = "program (component " + std::string(kEncoderComponent) + ") is not registered.";
        setErrorFlags(errorFlags() | kSinkUnusable);
        return;
    }
    const std::vector<std::string> words = splitCommandLine(command);
    program_ = words.empty() ? std::string() : words.front();
    // Opened before the start, because the child is given it for its error output.
    errors_.open();
    if (!startWithInput(encoder_, command, &errors_)) {
        failure_ = "\"" + program_ + "\" could not be started.";
        setErrorFlags(errorFlags() | kSinkUnusable);
        return;
    }
    // Sized once for the largest block, so write() need not allocate.
    pcm_.resize(static_cast<size_t>(kMaxReadFrames) * this->channels());
}

EncoderSink::~EncoderSink() {
    // Also covers a sink that is dropped without finish().
    closeChild(encoder_);
}

void EncoderSink::write(const int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    countFrames(frames);
    if (!encoder_.input.valid() || broken_) return;
    // pcm_ has room for kMaxReadFrames frames; a larger count would run past its end.
    frames = std::min(frames, kMaxReadFrames);
    const size_t count = static_cast<size_t>(frames) * channels();
    toPcm16(samples, pcm_.data(), count);
    static_assert(std::endian::native == std::endian::little, "the encoder reads little-endian");
    // A failed write means the encoder has exited; the pump goes on to the end regardless.
    broken_ = !writeToChild(encoder_.input.get(), reinterpret_cast<const uint8_t*>(pcm_.data()),
                            count * sizeof(int16_t));
}

bool EncoderSink::finish() {
    // Leaves the constructor's failure text in place.
    if (!usable()) return false;
    int status = -1;
    const ChildEnd end = closeChild(encoder_, &status);
    // Success needs both: no write failed and the child did not end in failure. When both went
    // wrong, the exit status is the reason given.
    if (!broken_ && end != ChildEnd::Failed) return true;
    failure_ = "\"" + program_ + "\" ";
    if (end == ChildEnd::Failed) {
        failure_ += describeWaitStatus(status);
    } else {
        failure_ += "stopped taking its input";
    }
    failure_ += '.';
    const std::string lines = errors_.lastLines(kErrorLinesMs);
    if (!lines.empty()) failure_ += "\n" + lines;
    return false;
}

EncoderSinkRef makeEncoderSink(const std::string& outputPath, const EncoderSettings& settings,
                               int32_t rate, uint8_t channels) {
    uint8_t fedChannels = 1;
    int32_t fedRate = rate;
    std::string command;
    if (!buildEncoderCommand(settings, channels, fedChannels, rate, fedRate, outputPath, command)) {
        // An empty command is how the constructor learns that the encoder is not registered.
        command.clear();
    }
    // The sink takes the fed rate and channels, not the source's, so its format matches the
    // command line.
    return EncoderSinkRef(new EncoderSink(fedRate, fedChannels, command));
}

}  // namespace aircaster
