#pragma once
// What one live stream has done since the engine was made: the listeners connected now, the
// most at once, every listener that connected, the bytes they were sent, and the times its
// encoder program was started again after it ended or hung. Counted with relaxed atomics, so
// the send paths pay one uncontended add per send; read at any time by the status pages.
#include <atomic>
#include <cstdint>

namespace aircaster {

struct alignas(64) StreamFigures {
    std::atomic<int64_t> listeners{0};
    std::atomic<int64_t> peak{0};
    std::atomic<int64_t> total{0};
    std::atomic<uint64_t> bytesSent{0};
    std::atomic<int64_t> restarts{0};

    // A listener begins to receive the stream.
    void joined() {
        const int64_t now = listeners.fetch_add(1, std::memory_order_relaxed) + 1;
        total.fetch_add(1, std::memory_order_relaxed);
        int64_t seen = peak.load(std::memory_order_relaxed);
        while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
    }
    // A listener who joined has ended.
    void left() { listeners.fetch_sub(1, std::memory_order_relaxed); }
    void sent(uint64_t bytes) { bytesSent.fetch_add(bytes, std::memory_order_relaxed); }
};

}  // namespace aircaster
