#pragma once
// The desktop process's end of the link: the connection to the service's socket, the link
// thread that reads what the service sends (log lines to the log view), and the requests a
// desktop sends. When the connection breaks, the thread makes one new connection and ends if
// that fails; it never falls back to an engine of its own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/activity_log.h"
#include "core/worker_thread.h"
#include "live/station_status.h"
#include "platform/event.h"
#include "platform/local_socket.h"
#include "platform/unique_fd.h"

namespace aircaster {

// What the link hands on besides log lines. The defaults discard.
class LinkEvents {
public:
    virtual ~LinkEvents() = default;
    // A notification of the service (code, payload, extra).
    virtual void notification(uint32_t, std::span<const uint8_t>, uint32_t) {}
    // The link thread ended without being asked to: the service went away.
    virtual void linkEnded() {}
};

// The service's socket: the machine's runtime folder, then "Aircaster Service".
std::string servicePipePath();

class DesktopLink : public WorkerThread {
public:
    static constexpr int kPayloadLimitMs = 10000;
    static constexpr int kWriteLimitMs = 5000;
    // How long a busy socket (a full backlog) is waited for.
    static constexpr int kBusyWaitMs = 3000;

    // `logView` receives each log line, `events` the rest; either may be null.
    DesktopLink(std::string path, LogDisplay* logView, LinkEvents* events = nullptr);

    // Opens a connection to the socket; invalid when no service accepts it, with the reason
    // in `error` when given.
    static UniqueFd connectToService(const std::string& path, LocalConnectError* error = nullptr);

    // Connects (replacing any connection); false when no service answers, with the reason in
    // `error` when given.
    bool attach(LocalConnectError* error = nullptr);
    bool connected();
    // Starts the link thread at the lowest priority on the connection made by attach().
    void startReading();
    // Stops the link thread (5000 ms) and closes the connection.
    void detach();

    // Sends a restart request; false when not connected or the write failed.
    bool sendRestartRequest();
    // Sends a synchronisation request and waits for its reply: every request sent before it
    // has then been carried out. Needs the link thread.
    bool synchronise(int timeoutMs);
    // Asks for the log lines the service wrote before this desktop attached, without
    // waiting: they reach the log view before any line written after the attachment, in the
    // order they were written. Needs the link thread.
    bool sendHistoryRequest();
    // The same, waiting for the reply; the lines have reached the log view by then.
    bool requestHistory(int timeoutMs);
    // Asks for the station's figures and waits for them; nothing when no reply came in time
    // or it could not be read. Needs the link thread.
    std::optional<StationStatus> requestStatus(int timeoutMs);
    // The value of the last matching reply.
    uint32_t replyValue() const { return replyValue_.load(); }

protected:
    void run() override;
    const char* threadName() const override { return "desktop link"; }

    // Lines held back while a history request is answered, at most; more are shown as they
    // come.
    static constexpr size_t kHeldLinesLimit = 1024;

private:
    struct HeldLine {
        std::string time, message;
        bool error;
    };

    // The request's sequence number, or 0 when it was not sent. `history` marks it as the
    // pending history request before it goes out.
    uint32_t sendRequest(uint16_t type, uint32_t value, bool history = false);
    bool sendAndWaitForReply(uint16_t type, int timeoutMs);
    // Reads and hands on messages until the connection fails or a stop is asked for; whether
    // any message came.
    bool readMessages();
    // Link thread: a log line, held back while a history request is pending.
    void takeLogLine(std::string_view time, std::string_view message, bool error);
    // Link thread: shows the held lines; the last `history` of them came as the history, and
    // go first.
    void showHeldLines(size_t history);

    std::string path_;
    LogDisplay* logView_;
    LinkEvents* events_;
    std::mutex connectionLock_;  // replacing the connection, and each write on it
    UniqueFd connection_;
    int readFd_ = -1;  // the link thread's view of the connection
    std::atomic<uint32_t> sequence_{0};
    std::atomic<uint32_t> replyValue_{0};
    std::atomic<uint32_t> historySequence_{0};  // of the pending history request; 0 none
    std::vector<HeldLine> held_;                // the link thread's
    std::mutex statusLock_;
    std::optional<StationStatus> status_;  // of the last matching status reply
    Event replyEvent_;
};

}  // namespace aircaster
