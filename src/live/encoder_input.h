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
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "platform/event.h"
#include "platform/unique_fd.h"

namespace aircaster {

class EncoderInput {
public:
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
    // program has gone (EPIPE, never a SIGPIPE), or `stop` (if any) was signalled while the
    // pipe was full; the rest of the bytes is then dropped.
    bool write(std::span<const uint8_t> bytes, const Event* stop) const;

private:
    std::shared_ptr<const UniqueFd> current() const;

    // Guards only the exchange of `end_`, never a write, so no thread waits for another's I/O.
    mutable std::mutex lock_;
    // The attached end; closed when the last reference goes.
    std::shared_ptr<const UniqueFd> end_;
};

}  // namespace aircaster
