// restart and log: aircasterctl as a desktop process attached to the service.
#include "aircasterctl/link_commands.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/event.h"
#include "platform/unique_fd.h"
#include "shell/desktop_link.h"

namespace aircaster::ctl {

namespace {

// A restart with eight sources may take a while: each capture device gets 1500 ms to open.
constexpr int kRestartLimitMs = 60000;
constexpr int kHistoryLimitMs = 5000;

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

int noService(const char* what) {
    std::fprintf(stderr, "aircasterctl: no service is running; nothing to %s\n", what);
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
    if (!link.attach()) return noService("restart");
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
    // Interrupts are taken from a descriptor, so the link thread is never interrupted.
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);
    UniqueFd signals(signalfd(-1, &watched, SFD_CLOEXEC));
    signal(SIGPIPE, SIG_IGN);

    LinePrinter printer;
    Joined<DesktopLink> link(servicePipePath(), &printer, &printer);
    if (!link.attach()) return noService("follow");
    link.startReading();
    link.requestHistory(kHistoryLimitMs);
    pollfd fds[2] = {{signals.get(), POLLIN, 0}, {printer.ended.fd(), POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    if (fds[1].revents && !printer.outputClosed) {
        std::fprintf(stderr, "aircasterctl: the service has gone away\n");
        return 1;
    }
    link.detach();
    return 0;
}

}  // namespace aircaster::ctl
