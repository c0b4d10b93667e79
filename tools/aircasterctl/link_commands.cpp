// restart, log and status: aircasterctl as a desktop process attached to the service.
#include "aircasterctl/link_commands.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/control_escape.h"
#include "live/station_status.h"
#include "platform/control_signals.h"
#include "platform/event.h"
#include "platform/fd_io.h"
#include "platform/file_system.h"
#include "platform/system_account.h"
#include "shell/desktop_link.h"

namespace aircaster::ctl {

namespace {

// A restart with eight sources may take a while: each capture device gets 1500 ms to open.
constexpr int kRestartLimitMs = 60000;
constexpr int kHistoryLimitMs = 5000;
constexpr int kStatusLimitMs = 10000;

// Prints each log line as the day's file has it, and notes when the link has ended.
class LinePrinter : public LogDisplay, public LinkEvents {
public:
    void showLogEntry(std::string_view timeText, std::string_view message, bool error) override {
        std::printf("%.*s %s%.*s\n", static_cast<int>(timeText.size()), timeText.data(),
                    error ? "[error] " : "", static_cast<int>(message.size()), message.data());
        // Whoever read the lines has gone (the end of a pipe): nothing more to print.
        if (std::fflush(stdout) != 0) {
            outputClosed = true;
            ended.set();
        }
    }
    void linkEnded() override { ended.set(); }
    Event ended;
    std::atomic<bool> outputClosed{false};
};

// Why the service could not be reached. A refused connection is a missing permission, not a
// missing service: the socket admits its group's members only.
int notAttached(const char* what, const char* action, LocalConnectError error) {
    if (error != LocalConnectError::Denied) {
        std::fprintf(stderr, "aircasterctl: no service is running; nothing to %s\n", what);
        return 1;
    }
    std::string path = servicePipePath();
    const std::optional<FileFacts> facts = pathFacts(path);
    if (!facts) {
        std::string folder = path.substr(0, path.rfind('/'));
        std::fprintf(stderr,
                     "aircasterctl: cannot %s: permission denied: this user may not enter %s, "
                     "where the service's socket is\n",
                     action, folder.c_str());
        return 1;
    }
    const std::string name = groupName(facts->group).value_or(std::to_string(facts->group));
    std::fprintf(stderr,
                 "aircasterctl: cannot %s: permission denied: attaching to the service needs "
                 "write permission on %s (mode %04o), which members of group %s have; add this "
                 "user to the group (usermod -aG %s USER) and log in again\n",
                 action, path.c_str(), facts->mode, name.c_str(), name.c_str());
    return 1;
}

}  // namespace

int runRestartCommand(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: aircasterctl restart\n");
        return 2;
    }
    LinePrinter printer;
    Joined<DesktopLink> link(servicePipePath(), &printer, &printer);
    LocalConnectError error = LocalConnectError::None;
    if (!link.attach(&error)) return notAttached("restart", "restart the service", error);
    link.startReading();
    // The service carries out a desktop's requests in order, so the reply to a
    // synchronisation sent after the restart request means the restart is done.
    if (!link.sendRestartRequest() || !link.synchronise(kRestartLimitMs)) {
        std::fprintf(stderr, "aircasterctl: the service did not confirm the restart\n");
        return 1;
    }
    return 0;
}

int runLogCommand(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: aircasterctl log\n");
        return 2;
    }
    // Interrupts are taken from a descriptor, so the link thread is never interrupted: the
    // reader blocks them before that thread starts, which inherits the mask.
    ControlSignalReader signals;
    ignoreBrokenPipes();

    LinePrinter printer;
    Joined<DesktopLink> link(servicePipePath(), &printer, &printer);
    LocalConnectError error = LocalConnectError::None;
    if (!link.attach(&error)) return notAttached("follow", "follow the service's log", error);
    link.startReading();
    link.requestHistory(kHistoryLimitMs);
    FdWatch watches[2] = {{.fd = signals.fd()}, {.fd = printer.ended.fd()}};
    while (waitForFds(watches, -1) < 0) {
    }
    if (watches[1].ready && !printer.outputClosed) {
        std::fprintf(stderr, "aircasterctl: the service has gone away\n");
        return 1;
    }
    link.detach();
    return 0;
}

namespace {

void printStatus(const StationStatus& status) {
    const int64_t up = status.uptimeSeconds;
    std::printf("uptime: %" PRId64 " s (%" PRId64 "d %02" PRId64 ":%02" PRId64 ":%02" PRId64 ")\n",
                up, up / 86400, up / 3600 % 24, up / 60 % 60, up % 60);
    std::printf("recordings: %" PRId64 "\n", status.recordings);
    std::printf("streams: %zu\n", status.streams.size());
    for (const StreamStatus& s : status.streams) {
        // The name is outside input: its control characters are shown, never obeyed.
        const std::string name = escapeControls(s.name);
        std::printf("source %d %s (%d kbps) \"%s\": listeners %" PRId64 ", peak %" PRId64
                    ", total %" PRId64 ", bytes sent %" PRIu64 ", encoder restarts %" PRId64 "\n",
                    s.source, s.high ? "high" : "low", s.kbps, name.c_str(), s.listeners, s.peak,
                    s.total, s.bytesSent, s.restarts);
    }
}

}  // namespace

int runStatusCommand(int argc, char** argv) {
    const bool json = argc == 2 && std::strcmp(argv[1], "--json") == 0;
    if (argc > 2 || (argc == 2 && !json)) {
        std::fprintf(stderr, "usage: aircasterctl status [--json]\n");
        return 2;
    }
    LinePrinter ignored;
    Joined<DesktopLink> link(servicePipePath(), nullptr, &ignored);
    LocalConnectError error = LocalConnectError::None;
    if (!link.attach(&error)) return notAttached("report", "ask the service its status", error);
    link.startReading();
    std::optional<StationStatus> status = link.requestStatus(kStatusLimitMs);
    link.detach();
    if (!status) {
        std::fprintf(stderr, "aircasterctl: the service did not give its status\n");
        return 1;
    }
    if (json) {
        std::fputs(stationStatusJson(*status).c_str(), stdout);
    } else {
        printStatus(*status);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace aircaster::ctl
