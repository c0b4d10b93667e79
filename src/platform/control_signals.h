#pragma once
// The signals by which a supervisor, a session or a terminal controls the process: SIGTERM
// and SIGINT ask it to end, SIGHUP to restart (the service) or to end (the desktop). They are
// taken from a descriptor, never by a handler, so every thread must block them; a thread that
// does not is where the kernel delivers them, and their default action ends the process.
#include <cstdint>
#include <optional>

#include "platform/unique_fd.h"

namespace aircaster {

// Blocks the control signals in the calling thread. Called first in main, before any thread
// exists, so that every thread started later (ours, a library's) inherits the mask; a signal
// that comes meanwhile waits, pending, until a reader takes it.
bool blockControlSignals();

// Lets them act again in the calling thread (their default action ends the process), for a
// start that takes no signals.
void unblockControlSignals();

// A descriptor from which the calling thread reads the control signals (signalfd_siginfo
// records), with `flags` (SFD_NONBLOCK...; close-on-exec always); blocks them first, so one
// that is already pending is read at once. Invalid when it cannot be made.
UniqueFd openControlSignals(int flags = 0);

// What a control signal asks for.
enum class ControlSignal : uint8_t {
    End,      // SIGTERM, SIGINT
    Restart,  // SIGHUP
};

// The calling thread's reader of the control signals, on the descriptor above.
class ControlSignalReader {
public:
    // With `nonBlocking`, take() returns at once when no signal is pending.
    explicit ControlSignalReader(bool nonBlocking = false);
    bool valid() const { return fd_.valid(); }
    // Readable while a signal is pending, for a poll or an event loop.
    int fd() const { return fd_.get(); }
    // The next pending signal; none when none is pending (a non-blocking reader) or the read
    // failed.
    std::optional<ControlSignal> take();
    // From now on a control signal that a thread not blocking them takes (one started before
    // the mask was set, a library's) is handed on to the thread that made this reader, whose
    // descriptor then reports it, instead of ending the process. For the rest of the process.
    void takeFromEveryThread();

private:
    UniqueFd fd_;
};

// A write to a pipe or socket whose reader went away fails with EPIPE instead of ending the
// process by SIGPIPE. For the whole process; an ignored signal stays ignored across exec, so a
// start of another program sets it back for the child.
void ignoreBrokenPipes();

}  // namespace aircaster
