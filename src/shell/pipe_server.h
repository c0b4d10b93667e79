#pragma once
// The service's end of the link: it accepts desktop processes on the local socket, gives each
// a DesktopClient thread, and forwards every log line (and notification) to all of them.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/activity_log.h"
#include "core/worker_list.h"
#include "core/worker_thread.h"
#include "platform/event.h"
#include "platform/unique_fd.h"

namespace aircaster {

class DesktopClient;

// The socket's name in the machine's runtime folder.
constexpr std::string_view kPipeName = "Aircaster Service";
// Owners (the service's group) may connect; nobody else.
constexpr unsigned kPipeMode = 0660;
// The kernel's buffers of each connection, each way.
constexpr int kPipeBufferBytes = 65536;
// Desktops attached at once; one more is closed at once.
constexpr int kMaxPipeClients = 64;
// Log lines kept for a desktop that asks for what came before it attached.
constexpr size_t kHistoryLines = 128;

class PipeServer : public WorkerThread, public LogDisplay {
public:
    // `restart` applies changed settings to the engine; it runs on the requesting client's
    // thread.
    PipeServer(std::string path, std::function<void()> restart);
    // Stops the clients and removes the socket's name (the thread has ended by then).
    ~PipeServer() override;

    // Listens at the path; false when the socket could not be made (the service then serves
    // without desktops).
    bool createPipeInstance();
    // Closes the listening socket and removes its name.
    void closePipeInstance();
    // Stops every desktop client (5000 ms each).
    void stopClients() { clients_.stopAll(); }

    // Sends to every attached desktop, in attachment order (newest first); never waits for one.
    void forwardLogLine(std::string_view timeText, std::string_view message, bool error);
    void showLogEntry(std::string_view timeText, std::string_view message, bool error) override {
        forwardLogLine(timeText, message, error);
    }

    int attachedCount();
    // Signalled when the thread's body has returned.
    const Event& finished() const { return finished_; }

protected:
    void run() override;
    const char* threadName() const override { return "pipe server"; }

private:
    friend class DesktopClient;
    void attach(DesktopClient* client);
    void detach(DesktopClient* client);
    void restart() {
        if (restart_) restart_();
    }
    // Under the clients lock: the lines logged before `before`, for a desktop that asks; how
    // many.
    size_t queueHistory(DesktopClient& client, uint64_t before);

    std::string path_;
    std::function<void()> restart_;
    UniqueFd listening_;
    Event finished_;

    std::mutex clientsLock_;  // the attached list, every client's outbox, every write
    DesktopClient* attached_ = nullptr;
    std::deque<std::vector<uint8_t>> history_;
    uint64_t linesLogged_ = 0;  // the number of the next line
    WorkerList clients_;
};

}  // namespace aircaster
