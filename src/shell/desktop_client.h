#pragma once
// One attached desktop process in the service: its thread reads the desktop's requests, and
// sends what the pipe server could not write at once. A desktop that takes nothing for one
// second (or lets more than a megabyte wait) is dropped; the others never wait for it. A
// payload must arrive whole within ten seconds of its header.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "core/worker_list.h"
#include "platform/event.h"
#include "platform/unique_fd.h"
#include "shell/pipe_message.h"

namespace aircaster {

class PipeServer;

class DesktopClient : public DetachedWorker {
public:
    static constexpr int kWriteLimitMs = 1000;
    static constexpr int kPayloadLimitMs = 10000;
    static constexpr size_t kOutboxLimitBytes = 1u << 20;

    DesktopClient(PipeServer& server, UniqueFd connection);

protected:
    void run() override;
    const char* threadName() const override { return "desktop client"; }

private:
    friend class PipeServer;
    using Clock = std::chrono::steady_clock;

    // Under the clients lock: sends what the socket takes now and keeps the rest.
    void queue(std::span<const uint8_t> bytes);
    void flush();
    // Under the clients lock: bytes have waited a whole write limit without any taken.
    bool stalled() const;
    void handle(PipeMessageReader& reader);
    // Carries out the restart that the requests read so far asked for, once.
    void restartIfAsked();
    // Reads what has arrived; false when the connection has ended.
    bool receive(PipeMessageReader& reader);

    PipeServer& server_;
    UniqueFd connection_;
    Event wake_;  // the outbox was filled or the connection broke
    // Guarded by the clients lock:
    std::vector<uint8_t> outbox_;
    size_t outboxSent_ = 0;
    Clock::time_point stalledSince_{};
    bool broken_ = false;
    DesktopClient* nextAttached_ = nullptr;
    uint64_t attachedAt_ = 0;
    bool restartAsked_ = false;  // the client's thread only
};

}  // namespace aircaster
