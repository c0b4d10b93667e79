#pragma once
// The write end of a live encoder program's input pipe, handed between two threads: the
// encoder's reader thread attaches the end of each program it starts and detaches it when the
// program ends or is stopped; the capture thread writes through it.
//
// A write takes its own reference to the attached end for as long as it runs, so detaching never
// waits for a write, and the descriptor is closed only once no write uses it any more (a number
// closed under a write could be reused by another file and receive the sound). While nothing is
// attached, writes are dropped at once: sound recorded while an encoder restarts is lost, not
// queued.
//
// A program that stops taking its input (hung, or stopped) must not hold up the capture thread,
// which feeds the source's other encoder too: a write waits at most kStallLimitMs for room,
// and after such a wait the program's writes take only what fits at once until one goes in
// whole again. Sound is written in pieces that a pipe takes whole or not at all, so what is
// dropped is whole pieces and the program's input stays in whole sample frames.
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "platform/event.h"
#include "platform/unique_fd.h"

namespace aircaster {

class EncoderInput {
public:
    // Under the capture device's 3.2 s of buffers, so the one wait costs the other encoder
    // no sound; a program merely slow under load has this much more than its pipe to catch up.
    static constexpr int kStallLimitMs = 2000;
    // The most a pipe takes in one write or not at all; a whole number of 16-bit stereo frames.
    static constexpr size_t kPieceBytes = PIPE_BUF;
    static_assert(kPieceBytes % 4 == 0);

    EncoderInput() = default;
    EncoderInput(const EncoderInput&) = delete;
    EncoderInput& operator=(const EncoderInput&) = delete;

    // Takes over `fd`, the write end of a newly started program's input, and makes it
    // non-blocking (a full pipe is waited for in poll, where a stop can end the wait). An end
    // attached before is detached.
    void attach(UniqueFd fd);
    // Later writes are dropped; the end is closed now, or when the write using it returns.
    void detach();
    bool attached() const;

    // Writes all of `bytes` to the attached program. False when nothing is attached, the
    // program has gone (EPIPE, never a SIGPIPE), `stop` (if any) was signalled while the
    // pipe was full, or the pipe stayed full past the stall limit (at once for a program
    // that stalled before); the rest of the bytes is then dropped.
    bool write(std::span<const uint8_t> bytes, const Event* stop) const;

private:
    struct End {
        explicit End(UniqueFd f) : fd(std::move(f)) {}
        UniqueFd fd;
        // Its program kept a write waiting past the stall limit; only the writer uses it.
        mutable std::atomic<bool> stalled{false};
    };

    std::shared_ptr<const End> current() const;

    // Guards only the exchange of `end_`, never a write, so no thread waits for another's I/O.
    mutable std::mutex lock_;
    // The attached end; closed when the last reference goes.
    std::shared_ptr<const End> end_;
};

}  // namespace aircaster
