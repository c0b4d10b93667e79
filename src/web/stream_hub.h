#pragma once
// The shared loop that sends live streams. A connection thread hands its socket over once the
// content-type line is out; from then on one thread serves every live listener: each gets the
// 32 most recent chunks at once, then each new chunk as its encoder publishes it, sent in
// pieces of at most 1024 bytes with a budget of 10000 ms of waiting per chunk. A listener
// who hangs up (seen at once, also while no chunk arrives), whose send fails or runs out of
// budget, and every listener when the loop stops, ends with "Streaming %s stopped".
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/worker_thread.h"
#include "live/chunk_ring.h"
#include "platform/event.h"
#include "platform/unique_fd.h"

namespace aircaster {

class StreamHub : public WorkerThread {
public:
    static constexpr int kStopLimitMs = 5000;
    static constexpr int kDefaultBudgetMs = 10000;
    // How often listeners that wait for their socket are checked against their budget.
    static constexpr int kBudgetCheckMs = 200;

    // `budgetMs`: the waiting a listener's socket may cost per chunk before it is dropped.
    explicit StreamHub(int budgetMs = kDefaultBudgetMs);
    ~StreamHub() override;

    // Starts the loop; streams handed over from now on are served.
    void startStreams();
    // Takes the socket over and streams `ring` to it, starting 32 chunks behind the newest.
    // When the loop does not run the socket is closed at once, the end logged, and false
    // returned.
    bool addStream(UniqueFd socket, const ChunkRing& ring, const std::string& title);
    // Listeners currently served (those handed over and not yet ended).
    int streamCount() const;

protected:
    void run() override;
    const char* threadName() const override { return "web-streams"; }

private:
    struct Stream;
    struct RingGroup;
    class RingWatcher;

    void pump(Stream& stream, int64_t nowMs);
    void endStream(Stream& stream);
    RingGroup& groupFor(const ChunkRing& ring);

    const int budgetMs_;
    Event wake_;  // new streams, or a chunk published on a watched ring
    mutable std::mutex incomingLock_;
    std::vector<std::unique_ptr<Stream>> incoming_;
    bool accepting_ = false;                          // under incomingLock_
    std::vector<std::unique_ptr<RingGroup>> groups_;  // the loop thread's own
    std::atomic<int> streamCount_{0};
};

}  // namespace aircaster
