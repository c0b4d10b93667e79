#pragma once
// A thread that accepts TCP connections on one port of every local IPv4 address. A port that
// cannot be bound, or any failure of the listening socket, is retried every 30 seconds for
// as long as the thread runs.
#include <atomic>
#include <cstdint>

#include "core/worker_thread.h"
#include "platform/unique_fd.h"

namespace aircaster {

class TcpListener : public WorkerThread {
public:
    static constexpr int kBacklog = 50;
    static constexpr int kAcceptWaitMs = 250;
    static constexpr int kRetryWaitMs = 30000;

    // The port the next run binds to.
    void setPort(uint16_t port) { port_.store(port, std::memory_order_relaxed); }
    uint16_t port() const { return port_.load(std::memory_order_relaxed); }
    // True while a listening socket is open (for tests and the start-up message).
    bool listening() const { return listening_.load(std::memory_order_acquire); }

protected:
    void run() override;
    // Takes over an accepted non-blocking socket by moving it out; a socket left in
    // `accepted` is closed by the accept loop.
    virtual void onAccept(UniqueFd& accepted) = 0;
    const char* threadName() const override { return "web-listener"; }

private:
    // Listens and accepts until stop is requested or the listening socket fails.
    void acceptLoop(int listenSocket);

    std::atomic<uint16_t> port_{0};
    std::atomic<bool> listening_{false};
};

}  // namespace aircaster
