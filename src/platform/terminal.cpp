/*
 * Asks the kernel about a terminal, and turns SIGINT into a mark and a byte in a pipe. A signal
 * handler gets no context, so that state is global and shared by whichever InterruptCatch exists.
 * The constructor clears the mark and makes the pipe before it installs the handler that uses
 * them.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace aircaster {

bool isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

int terminalColumns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

namespace {

// Only what a signal handler may touch: the mark and the pipe's write end.
volatile sig_atomic_t gCaught = 0;
int gWakePipe[2] = {-1, -1};
struct sigaction gPreviousAction {};

void onInterrupt(int) {
    gCaught = 1;
    const char byte = 1;
    // The pipe does not block, so a full one cannot stall the handler; the result is dropped
    // because the mark is already set.
    if (gWakePipe[1] >= 0) (void)!::write(gWakePipe[1], &byte, 1);
    // A second Ctrl+C ends the program at once.
    ::signal(SIGINT, SIG_DFL);
}

}  // namespace

InterruptCatch::InterruptCatch() {
    gCaught = 0;
    if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) gWakePipe[0] = gWakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &gPreviousAction);
}

InterruptCatch::~InterruptCatch() {
    ::sigaction(SIGINT, &gPreviousAction, nullptr);
    // The old handling is back by now, so a new Ctrl+C no longer writes to these descriptors.
    for (int& fd : gWakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool InterruptCatch::caught() const {
    return gCaught != 0;
}

int InterruptCatch::wakeFd() const {
    return gWakePipe[0];
}

void InterruptCatch::drain() {
    char bytes[64];
    // The loop ends when the empty non-blocking pipe makes read fail. The mark stays set.
    while (gWakePipe[0] >= 0 && ::read(gWakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace aircaster
