// mp3enc: reads raw 16-bit little-endian PCM and writes MP3, for live streams (standard output)
// and for files. Bytes leave as soon as libmp3lame makes them: no stdio buffering on the way out.
// It stands alone on purpose: an installation writes it out from the program's resources and
// runs it as a child, so it links libmp3lame and the C++ runtime only. Its few system calls
// (open, read, write, pwrite, close, SIGPIPE ignored) are made here rather than through the
// platform library, which would bring ALSA and the threads along into every copy.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "encoder.h"
#include "info_tag.h"
#include "options.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr size_t kBytesPerSample = 2;
// One read takes whatever has arrived, up to this much; a read never waits to fill it.
constexpr size_t kReadBytes = 16384;
constexpr mode_t kFileMode = 0644;

static_assert(kReadBytes / kBytesPerSample <= mp3enc::kMaxFramesPerCall,
              "a full read of mono input must fit one encode call");

// One line on standard error, written whole in one call.
void report(std::string_view message) {
    const std::string line = "mp3enc: " + std::string(message) + "\n";
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
}

// Writes all of `data`, retrying interrupted and partial writes; false with errno set on failure.
bool writeAll(int fd, std::span<const uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data = data.subspan(static_cast<size_t>(n));
    }
    return true;
}

// Writes `data` at `offset`, for the Info frame at the start of a finished file.
bool writeAllAt(int fd, std::span<const uint8_t> data, off_t offset) {
    while (!data.empty()) {
        const ssize_t n = pwrite(fd, data.data(), data.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data = data.subspan(static_cast<size_t>(n));
        offset += n;
    }
    return true;
}

ssize_t readSome(int fd, uint8_t* into, size_t size) {
    for (;;) {
        const ssize_t n = read(fd, into, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Owns a descriptor that this program opened (never the standard ones).
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    // Closes now, reporting the result (a full disk may only show here).
    bool closeNow() {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

// A failed output write ends the program; a reader that went away (EPIPE) ends it quietly.
int outputFailed(const std::string& output) {
    if (errno != EPIPE) report("cannot write " + output + ": " + std::strerror(errno));
    return kExitFailed;
}

int run(const mp3enc::Options& options) {
    const std::string inName = options.input == "-" ? "standard input" : options.input;
    const std::string outName = options.writesToStdout() ? "standard output" : options.output;

    int in = STDIN_FILENO;
    if (options.input != "-") {
        in = open(options.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            report("cannot open " + inName + ": " + std::strerror(errno));
            return kExitFailed;
        }
    }
    OwnedFd inOwner(in == STDIN_FILENO ? -1 : in);

    mp3enc::Mp3Encoder encoder;
    if (!encoder.open(options)) {
        report(encoder.error());
        return kExitFailed;
    }

    int out = STDOUT_FILENO;
    if (!options.writesToStdout()) {
        // A link at the output's name is refused, never written through: the name may be in
        // a folder that others can write to. Nor does a FIFO put there hold the open up: the
        // open does not wait for a reader, and writes block as usual afterwards.
        out = open(options.output.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode);
        if (out >= 0) fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);
        if (out < 0) {
            report("cannot create " + outName + ": " + std::strerror(errno));
            return kExitFailed;
        }
    }
    OwnedFd outOwner(out == STDOUT_FILENO ? -1 : out);

    // A file starts with a silent frame of the Info frame's size, filled in once the stream
    // is complete; the frames after it are counted as they are written.
    std::optional<mp3enc::InfoTag> tag;
    mp3enc::FrameTally tally;
    if (!options.writesToStdout()) {
        const mp3enc::EncoderFacts facts = encoder.facts();
        tag = mp3enc::InfoTag::forStream(encoder.streamHeader(),
                                         facts.variable ? 0 : encoder.bitrate());
        if (tag && !writeAll(out, tag->placeholder())) return outputFailed(outName);
    }
    auto emit = [&](std::span<const uint8_t> bytes) {
        if (tag) tally.add(bytes);
        return writeAll(out, bytes);
    };

    const size_t frameBytes = kBytesPerSample * static_cast<size_t>(encoder.channels());
    // The read block plus the bytes of an incomplete frame left from the read before.
    std::vector<uint8_t> input(kReadBytes + frameBytes);
    std::vector<int16_t> samples(input.size() / kBytesPerSample);
    size_t pending = 0;
    std::span<const uint8_t> mp3;

    for (;;) {
        const ssize_t n = readSome(in, input.data() + pending, kReadBytes);
        if (n < 0) {
            report("cannot read " + inName + ": " + std::strerror(errno));
            return kExitFailed;
        }
        if (n == 0) break;
        pending += static_cast<size_t>(n);
        const size_t whole = pending - pending % frameBytes;
        const size_t count =
            mp3enc::decodePcm16le(std::span<const uint8_t>(input.data(), whole), samples);
        if (!encoder.encode(std::span<const int16_t>(samples.data(), count), mp3)) {
            report(encoder.error());
            return kExitFailed;
        }
        if (!emit(mp3)) return outputFailed(outName);
        std::memmove(input.data(), input.data() + whole, pending - whole);
        pending -= whole;
    }
    // A trailing partial frame (fewer bytes than one sample per channel) is dropped.

    if (!encoder.flush(mp3)) {
        report(encoder.error());
        return kExitFailed;
    }
    if (!emit(mp3)) return outputFailed(outName);

    if (!options.writesToStdout()) {
        // The tally is not a whole stream only if libmp3lame wrote something else than
        // frames; the silent frame then stays, and players estimate the length.
        const std::optional<std::vector<uint8_t>> frame =
            tag ? tag->finish(tally, encoder.facts()) : std::nullopt;
        if (frame && !writeAllAt(out, *frame, 0)) return outputFailed(outName);
        if (!outOwner.closeNow()) return outputFailed(outName);
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // A listener's reader closing the pipe must show up as EPIPE, not kill the process.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    const mp3enc::ParseResult parsed = mp3enc::parseOptions(args);
    if (!parsed.ok()) {
        // Printed even with -S: a refused command line must say why.
        report(parsed.error);
        return kExitUsage;
    }
    return run(parsed.options);
}
