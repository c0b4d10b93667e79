#pragma once
// The terminal a command-line program was started from: whether a descriptor is one, how wide
// it is, and Ctrl+C taken as a request to cancel.

namespace aircaster {

// Whether `fd` is a terminal.
bool isTerminal(int fd);
// The width in columns of the terminal at `fd`; 0 when it is none or does not say.
int terminalColumns(int fd);

// While one exists, Ctrl+C (SIGINT) does not end the process: it marks the catch and makes
// wakeFd() readable, so a wait in poll ends at once. A second Ctrl+C ends the process as
// usual. The previous handling comes back on destruction. One at a time.
class InterruptCatch {
public:
    InterruptCatch();
    ~InterruptCatch();
    InterruptCatch(const InterruptCatch&) = delete;
    InterruptCatch& operator=(const InterruptCatch&) = delete;

    bool caught() const;
    // Readable after a Ctrl+C until drain(); -1 when no pipe could be made (the mark still
    // works, a wait only ends at its own limit).
    int wakeFd() const;
    // Empties the wake descriptor.
    void drain();
};

}  // namespace aircaster
