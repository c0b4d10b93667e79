#pragma once
// The shared loop that sends live streams. A connection thread hands its socket over once the
// content-type line is out; from then on one thread serves every live listener: each gets the
// 32 most recent chunks at once, then what its encoder publishes, with a budget of 10000 ms of
// waiting per chunk. With a send interval of 0 each chunk goes out as soon as it is published;
// with N ms, the listeners who keep up are sent all their new chunks in one call every N ms,
// which costs them up to N ms of delay and the server far fewer sends. A listener who hangs up
// (seen at once, also while no chunk arrives), whose send fails or runs out of budget, and
// every listener when the loop stops, ends with "Streaming %s stopped". A listener who asked
// for metadata is served by the same loop, with a block after every kIcyMetaInterval bytes of
// its own sound; the title its blocks carry is read again at most once a second.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/send_budget.h"
#include "core/worker_thread.h"
#include "live/chunk_ring.h"
#include "platform/event.h"
#include "platform/poll_wake.h"
#include "platform/unique_fd.h"
#include "web/stream_batch.h"

namespace aircaster {

class StreamHub : public WorkerThread {
public:
    // How often listeners that wait for their socket are checked against their budget.
    static constexpr int kBudgetCheckMs = 200;
    // The longest send interval; longer ones are cut to it, negative ones count as 0.
    static constexpr int kMaxSendIntervalMs = 1000;

    // `budgetMs`: the waiting a listener's socket may cost per chunk before it is dropped.
    explicit StreamHub(int budgetMs = kListenerSendBudgetMs);
    ~StreamHub() override;

    // Starts the loop; streams handed over from now on are served.
    void startStreams();
    // Takes the socket over and streams `ring` to it, starting 32 chunks behind the newest,
    // with a send interval of `intervalMs`. With `metadataSource` (a live source's number)
    // the stream carries metadata blocks with that source's title; 0 sends the sound alone.
    // When the loop does not run the socket is closed at once, the end logged, and false
    // returned.
    bool addStream(UniqueFd socket, const ChunkRing& ring, const std::string& title,
                   int intervalMs = 0, int metadataSource = 0);
    // Listeners currently served (those handed over and not yet ended).
    int streamCount() const;

protected:
    void run() override;
    const char* threadName() const override { return "web-streams"; }

private:
    struct Arrival;
    struct Group;

    void admit(Arrival& arrival);
    Group& groupFor(const Arrival& arrival);
    // Reads the title of a group with metadata again once a second has passed since the last.
    void readTitle(Group& group, bool now = false);
    void watch(const ChunkRing& ring);
    // Sends `listener` what it is owed until it has caught up or its socket is full.
    void pump(Group& group, LiveListener& listener);
    void pass(Group& group);
    void checkBudgets();
    void end(Group& group, LiveListener& listener);
    void endAll();
    int32_t clock() const;

    const int budgetMs_;
    Event wake_;  // new streams
    mutable std::mutex incomingLock_;
    std::vector<Arrival> incoming_;
    bool accepting_ = false;  // under incomingLock_
    std::atomic<int> streamCount_{0};

    // The loop thread's own.
    int epollFd_ = -1;
    int64_t startedAt_ = 0;
    int32_t now_ = 0;  // ms since the loop started, read once per round
    std::vector<std::unique_ptr<Group>> groups_;
    // Given by every watched ring when it publishes: the rings of listeners who are sent each
    // chunk at once.
    PollWake ringWake_;
    std::vector<const ChunkRing*> watched_;
    int blockedCount_ = 0;  // listeners waiting for room in their socket
    StreamBatch batch_;
};

}  // namespace aircaster
