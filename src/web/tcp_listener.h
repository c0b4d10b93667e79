#pragma once
// A thread that accepts TCP connections on one port of every local IPv4 address. A port that
// cannot be bound, or any failure of the listening socket, is retried every 30 seconds for
// as long as the thread runs. Running out of descriptors is not such a failure: the socket
// stays open and accepting pauses briefly, so the port never closes under load.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/worker_thread.h"
#include "platform/unique_fd.h"

namespace aircaster {

// How the listening socket's setup went: bound and listening on `port`, or not (with the
// errno value of the failed call).
struct ListenReport {
    uint16_t port = 0;
    bool listening = false;
    int error = 0;
};

class TcpListener : public WorkerThread {
public:
    static constexpr int kBacklog = 50;
    static constexpr int kAcceptWaitMs = 250;
    static constexpr int kRetryWaitMs = 30000;
    // The pause of accepting while the process has no descriptor left.
    static constexpr int kOutOfDescriptorsPauseMs = 100;

    // The port the next run binds to.
    void setPort(uint16_t port) { port_.store(port, std::memory_order_relaxed); }
    uint16_t port() const { return port_.load(std::memory_order_relaxed); }
    // True while a listening socket is open (for tests and the start-up message).
    bool listening() const { return listening_.load(std::memory_order_acquire); }
    // Called on the listener thread after the first setup of each start, and after each
    // retry whose outcome differs from the last one reported: so a port that is taken is
    // reported once, and again as listening once it has become free.
    void setListenObserver(std::function<void(const ListenReport&)> observer);

protected:
    void run() override;
    // Takes over an accepted non-blocking socket by moving it out; a socket left in
    // `accepted` is closed by the accept loop.
    virtual void onAccept(UniqueFd& accepted) = 0;
    const char* threadName() const override { return "web-listener"; }

private:
    // A bound, listening socket on the port, or an invalid one with errno set.
    UniqueFd openListeningSocket() const;
    // Listens and accepts until stop is requested or the listening socket fails.
    void acceptLoop(int listenSocket);
    void report(const ListenReport& outcome, bool first);

    std::atomic<uint16_t> port_{0};
    std::atomic<bool> listening_{false};
    std::mutex observerLock_;
    std::function<void(const ListenReport&)> observer_;  // under observerLock_
    ListenReport lastReport_;                            // the listener thread's own
};

}  // namespace aircaster
