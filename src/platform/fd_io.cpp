/*
 * Reads and writes try the system call first and wait in poll only after EAGAIN, so a stop event
 * or a passed limit is noticed only when the descriptor has nothing to give or no room. A
 * CallLimit made at the start of a call is shared by its waits and turns the end time into what is
 * left for the next one. The waits rest on pollFor, which carries on after signals.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/event.h"
#include "platform/pipe_signal_block.h"
#include "platform/poll_for.h"

namespace aircaster {

// The header writes these bits as plain numbers and the waits hand them to poll unchanged, so they
// must equal poll's own.
static_assert(kFdReadable == POLLIN && kFdWritable == POLLOUT);

// Restarts poll after a signal with only the time that is left: a limit of 1000 ms interrupted
// after 300 goes on with 700. Starting again with the full limit would let repeated signals
// stretch the wait without end.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int left = timeoutMs;
    for (;;) {
        int n = ::poll(fds, count, left);
        if (n >= 0 || errno != EINTR) return n;
        if (timeoutMs < 0) continue;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        left = timeoutMs - static_cast<int>(elapsed);
        // A negative timeout would make poll wait for ever.
        if (left < 0) left = 0;
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// The end of a call's time, and the milliseconds left of it for one wait.
class CallLimit {
public:
    // With a negative limit the end lies in the past, but leftMs() returns before it looks at it.
    explicit CallLimit(int limitMs)
        : unlimited_(limitMs < 0), end_(Clock::now() + std::chrono::milliseconds(limitMs)) {}
    int leftMs() const {
        if (unlimited_) return -1;
        // Rounded up, so 0.4 ms left gives a wait of 1 ms; rounded down it would be 0 and the call
        // would time out early. Past the end the result is held at 0, since a negative one means
        // no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now());
        return static_cast<int>(std::max<int64_t>(left.count(), 0));
    }

private:
    bool unlimited_;
    Clock::time_point end_;
};

FdResult waitFor(int fd, short events, int limitMs, int stopFd) {
    // poll skips an entry with a negative descriptor, so a stopFd of -1 simply leaves the stop
    // out.
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int n = pollFor(fds, 2, limitMs);
    if (n < 0) return FdResult::Failed;
    if (n == 0) return FdResult::TimedOut;
    if (fds[0].revents & POLLNVAL) {
        // poll itself succeeded and left errno alone, but Failed promises a reason there.
        errno = EBADF;
        return FdResult::Failed;
    }
    return fds[0].revents ? FdResult::Done : FdResult::Stopped;
}

FdResult waitFor(int fd, short events, int limitMs, const Event* stop) {
    return waitFor(fd, events, limitMs, stop ? stop->fd() : -1);
}

}  // namespace

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

FdResult writeAll(int fd, std::span<const uint8_t> data, const FdLimits& limits) {
    const bool idleLimit = limits.idleStepMs > 0;
    // With an idle step the overall limit is switched off, and idleLeftMs keeps the account
    // instead.
    const CallLimit limit(idleLimit ? kNoFdLimit : limits.limitMs);
    int idleLeftMs = limits.limitMs;
    PipeSignalBlock held(limits.holdPipeSignal);
    size_t done = 0;
    while (done < data.size()) {
        size_t piece = data.size() - done;
        if (limits.pieceBytes > 0) piece = std::min(piece, limits.pieceBytes);
        const ssize_t n = limits.socket
                              ? ::send(fd, data.data() + done, piece, MSG_NOSIGNAL | MSG_DONTWAIT)
                              : ::write(fd, data.data() + done, piece);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) {
            errno = EIO;
            return FdResult::Failed;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // A write that fails this way may have raised SIGPIPE too; the flag tells the block
            // that holds the signal.
            if (errno == EPIPE) held.broken = true;
            return FdResult::Failed;
        }
        if (!idleLimit) {
            const FdResult r = waitFor(fd, POLLOUT, limit.leftMs(), limits.stop);
            if (r != FdResult::Done) return r;
            continue;
        }
        const FdResult r = waitFor(fd, POLLOUT, limits.idleStepMs, limits.stop);
        // Only a wait that ran its full step is charged, and later progress does not refund it.
        // With a limit of 1000 and a step of 300, idleLeftMs goes 700, 400, 100, -200, so the
        // fourth empty wait ends the call. With a negative limit nothing is charged and the write
        // is tried again after each step.
        if (r == FdResult::TimedOut && limits.limitMs >= 0) {
            idleLeftMs -= limits.idleStepMs;
            if (idleLeftMs <= 0) return FdResult::TimedOut;
        } else if (r != FdResult::Done && r != FdResult::TimedOut) {
            return r;
        }
    }
    return FdResult::Done;
}

FdResult writeAll(int fd, std::string_view data, const FdLimits& limits) {
    return writeAll(
        fd, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
        limits);
}

namespace {

// Takes the limit by reference so that readExact and readToEnd can spend one limit over many
// reads.
FdResult readSomeWithin(int fd, std::span<uint8_t> buffer, size_t& got, const CallLimit& limit,
                        const Event* stop) {
    got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            got = static_cast<size_t>(n);
            return FdResult::Done;
        }
        // A read into an empty buffer returns 0 as well, which says nothing about the end of the
        // data.
        if (n == 0) return buffer.empty() ? FdResult::Done : FdResult::Ended;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return FdResult::Failed;
        const FdResult r = waitFor(fd, POLLIN, limit.leftMs(), stop);
        if (r != FdResult::Done) return r;
    }
}

}  // namespace

FdResult readSome(int fd, std::span<uint8_t> buffer, size_t& got, const FdLimits& limits) {
    return readSomeWithin(fd, buffer, got, CallLimit(limits.limitMs), limits.stop);
}

FdResult readExact(int fd, std::span<uint8_t> buffer, const FdLimits& limits) {
    const CallLimit limit(limits.limitMs);
    size_t filled = 0;
    while (filled < buffer.size()) {
        size_t got = 0;
        const FdResult r = readSomeWithin(fd, buffer.subspan(filled), got, limit, limits.stop);
        if (r != FdResult::Done) return r;
        filled += got;
    }
    return FdResult::Done;
}

FdResult readToEnd(int fd, std::string& out, const FdLimits& limits) {
    const CallLimit limit(limits.limitMs);
    uint8_t buffer[16384];
    for (;;) {
        size_t got = 0;
        const FdResult r = readSomeWithin(fd, buffer, got, limit, limits.stop);
        // The end is the success here; on any other early result `out` keeps what was appended so
        // far.
        if (r == FdResult::Ended) return FdResult::Done;
        if (r != FdResult::Done) return r;
        out.append(reinterpret_cast<const char*>(buffer), got);
    }
}

FdResult readAt(int fd, uint64_t offset, std::span<uint8_t> buffer) {
    size_t filled = 0;
    while (filled < buffer.size()) {
        // A short read moves on by what came: 1000 of 4096 bytes from offset 100 leave 3096 to
        // read at 1100. There is no wait here, so EAGAIN counts as a failure.
        const ssize_t n = ::pread(fd, buffer.data() + filled, buffer.size() - filled,
                                  static_cast<off_t>(offset + filled));
        if (n > 0) {
            filled += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) return FdResult::Ended;
        if (errno != EINTR) return FdResult::Failed;
    }
    return FdResult::Done;
}

FdResult waitReadable(int fd, int limitMs, const Event* stop) {
    return waitFor(fd, POLLIN, limitMs, stop);
}

FdResult waitWritable(int fd, int limitMs, const Event* stop) {
    return waitFor(fd, POLLOUT, limitMs, stop);
}

FdResult waitReadableOrStop(int fd, int stopFd, int limitMs) {
    return waitFor(fd, POLLIN, limitMs, stopFd);
}

int waitForFds(std::span<FdWatch> watches, int timeoutMs) {
    constexpr size_t kMostWatches = 8;
    pollfd fds[kMostWatches] = {};
    // Checked before the copy, which would otherwise run past the array; the flags in `watches`
    // are then left as they were.
    if (watches.size() > kMostWatches) return -1;
    for (size_t i = 0; i < watches.size(); ++i) fds[i] = {watches[i].fd, watches[i].events, 0};
    const int n = pollFor(fds, watches.size(), timeoutMs);
    for (size_t i = 0; i < watches.size(); ++i) {
        // Testing n clears both flags after a timeout or a failure, so no result of an earlier
        // wait lingers. A descriptor that is not open (POLLNVAL) comes out ready but not readable.
        watches[i].ready = n > 0 && fds[i].revents != 0;
        watches[i].readable = n > 0 && (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
    return n;
}

}  // namespace aircaster
