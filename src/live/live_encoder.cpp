#include "live/live_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>

#include "audio/audio_stream.h"
#include "core/encoder_contract.h"
#include "core/settings.h"
#include "platform/thread.h"

namespace aircaster {

namespace {

// Writes all of `data` to a non-blocking pipe, waiting while it is full until `stop` (if any)
// is signalled. A reader that has gone away gives EPIPE, not a SIGPIPE that would end the
// process: the signal is blocked on this thread for the write and a pending one is taken
// back afterwards.
bool writeAll(int fd, const uint8_t* data, size_t size, const Event* stop) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool ok = true;
    bool broken = false;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd fds[2] = {{fd, POLLOUT, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
                int ready = poll(fds, stop ? 2 : 1, -1);
                if (ready < 0 && errno != EINTR) {
                    ok = false;
                    break;
                }
                if (stop && fds[1].revents != 0) {
                    ok = false;  // the capture is being stopped: the rest is dropped
                    break;
                }
                continue;
            }
            broken = errno == EPIPE;
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (broken) {
        timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

}  // namespace

LiveEncoder::LiveEncoder() : ring_(std::make_unique<ChunkRing>()) {}

LiveEncoder::~LiveEncoder() {
    stop(kStopLimitMs);
    closeChild(child_);
}

void LiveEncoder::startEncoder(int kbps) {
    stop(kStopLimitMs);
    bitrate_.store(kbps, std::memory_order_release);
    std::string path;
    if (!componentPath(kEncoderComponent, path)) return;
    std::string commandLine = liveEncoderCommandLine(path, kbps);
    if (child_.process > 0 || child_.input.valid() || child_.output.valid()) closeChild(child_);
    // A program that cannot start leaves the pipes invalid: the reader then finds nothing
    // and writes are ignored.
    if (startWithInputOutput(child_, commandLine) && child_.input.valid()) {
        // Writes wait in poll, where a stop can end them (see writeAll).
        const int input = child_.input.get();
        fcntl(input, F_SETFL, fcntl(input, F_GETFL) | O_NONBLOCK);
    }
    start(currentThreadPriority());
}

void LiveEncoder::stopEncoder() {
    stop(kStopLimitMs);
    closeChild(child_);
}

void LiveEncoder::writeFrames(const int32_t* samples, int32_t frames, const Event* stop) {
    if (!child_.input.valid() || frames <= 0) return;
    frames = std::min(frames, kMaxFrames);
    // 8192 stereo frames of 16-bit little-endian PCM: 32 KB that belong to this call.
    uint8_t pcm[kMaxFrames * 2 * 2];
    size_t count = static_cast<size_t>(frames) * 2;
    for (size_t i = 0; i < count; ++i) {
        uint16_t v = static_cast<uint16_t>(toPcm16Sample(samples[i]));
        pcm[2 * i] = static_cast<uint8_t>(v & 0xFF);
        pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // An encoder that is gone makes the write fail; that is ignored.
    writeAll(child_.input.get(), pcm, count * 2, stop);
}

void LiveEncoder::run() {
    const int output = child_.output.get();
    while (!shouldStop()) {
        if (output < 0) {
            waitForEvent(stopEvent(), kIdleWaitMs);
            continue;
        }
        int waiting = 0;
        if (ioctl(output, FIONREAD, &waiting) != 0 || waiting <= 0) {
            // Nothing there: sleep until output arrives, the stop, or 25 ms at most. The
            // output of a program that has ended stays "ready" at its end, so then only the
            // stop event is waited for.
            if (waitForObjectOrStop(output, POLLIN, kIdleWaitMs) == WaitResult::Ready &&
                (ioctl(output, FIONREAD, &waiting) != 0 || waiting <= 0)) {
                waitForEvent(stopEvent(), kIdleWaitMs);
            }
            continue;
        }
        size_t n = std::min(static_cast<size_t>(waiting), ChunkRing::kChunkBytes);
        std::span<uint8_t> slot = ring_->nextSlot();
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(output, slot.data() + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        if (got > 0) ring_->publish(got);
    }
}

}  // namespace aircaster
