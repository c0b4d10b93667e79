/*
 * Swaps the pipe end under a short lock and writes through a borrowed reference, in pieces that
 * share one deadline.
 */
#include "live/encoder_input.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/child_process.h"
#include "platform/fd_io.h"

namespace aircaster {

void EncoderInput::attach(UniqueFd fd) {
    // Declared ahead of the guard: locals die in reverse order, so the unlock comes first.
    std::shared_ptr<const End> end;
    if (fd.valid()) {
        setNonBlocking(fd.get());
        end = std::make_shared<const End>(std::move(fd));
    }
    std::lock_guard<std::mutex> guard(lock_);
    end_.swap(end);
    // The previous end (in `end`) is released after the lock, by whoever holds it last.
}

void EncoderInput::detach() {
    // An invalid descriptor makes attach swap in null.
    attach(UniqueFd());
}

bool EncoderInput::attached() const {
    return current() != nullptr;
}

std::shared_ptr<const EncoderInput::End> EncoderInput::current() const {
    std::lock_guard<std::mutex> guard(lock_);
    return end_;
}

bool EncoderInput::write(std::span<const uint8_t> bytes, const Event* stop) const {
    std::shared_ptr<const End> end = current();
    if (!end) return false;
    const bool stalled = end->stalled.load(std::memory_order_relaxed);
    // One deadline for the whole call: if early pieces wait 1500 ms, the later ones share 500.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(stalled ? 0 : kStallLimitMs);
    for (size_t at = 0; at < bytes.size(); at += kPieceBytes) {
        // With a PIPE_BUF of 4096, 10000 bytes go as 4096, 4096 and 1808.
        const size_t n = std::min(kPieceBytes, bytes.size() - at);
        // Rounded up, so 0.4 ms left still waits 1 ms; a passed deadline is clamped to 0 below.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!writeToChild(end->fd.get(), bytes.data() + at, n, stop,
                          static_cast<int>(std::max<int64_t>(left.count(), 0)))) {
            // Kept in the End, so a program attached later starts with the full wait.
            end->stalled.store(true, std::memory_order_relaxed);
            return false;
        }
    }
    end->stalled.store(false, std::memory_order_relaxed);
    return true;
}

}  // namespace aircaster
