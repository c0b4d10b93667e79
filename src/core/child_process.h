#pragma once
// Child programs started from one command line, with pipes to their standard input and,
// for some, from their standard output. Children never get a terminal; the ends this
// process keeps are close-on-exec. A child with pipes is never killed; a program run to
// completion (runAndWait) is killed with everything it started when its wait is given up.
#include <cstddef>
#include <cstdint>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/progress_pump.h"
#include "platform/event.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace aircaster {

// findOnPath and describeWaitStatus, which the callers of these functions use on what they
// give, come with platform/process.h.
struct ChildProcess {
    Process process;
    UniqueFd input;   // write end: the child's standard input
    UniqueFd output;  // read end: the child's standard output, when started with one
};

// Splits a command line by the rules of the Windows C runtime: blanks separate words,
// double quotes group, 2n backslashes before a quote give n backslashes and a quote that
// groups, 2n+1 give n backslashes and a literal quote, "" inside quotes is a literal quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);
// One word in double quotes that splitCommandLine gives back unchanged, whatever it holds:
// "\"%s\"" for any text without quotes or trailing backslashes; quotes and the backslashes
// before them are escaped, so a name can never end the word early and add words of its own.
std::string quoteArgument(std::string_view word);

// What a program writes to its standard error, kept so that its failure can be told in its
// own words: a pipe read by a thread of its own (so the program never waits on it, however
// much it writes), of which the last kErrorTailBytes are kept.
class ErrorTail {
public:
    static constexpr size_t kErrorTailBytes = 4096;
    // The most lines, and bytes in all, that lastLines() gives.
    static constexpr size_t kShownLines = 4;
    static constexpr size_t kShownBytes = 600;

    ErrorTail() = default;
    ErrorTail(const ErrorTail&) = delete;
    ErrorTail& operator=(const ErrorTail&) = delete;
    // Stops the reader, whether or not the program's side was closed.
    ~ErrorTail();

    // Makes the pipe and starts its reader: false when it cannot (the program then writes
    // its standard error where this process does).
    bool open();
    // The end the program is given as its standard error (-1 when not open); closed here by
    // closeWriteEnd() once the program has started.
    int writeEnd() const { return write_.get(); }
    void closeWriteEnd() { write_.reset(); }

    // Waits up to `limitMs` for the program (and all it started) to close the pipe, then
    // gives its last lines of text, without control characters and carriage-return
    // redraws: at most kShownLines lines and kShownBytes bytes, joined by newlines. Empty
    // when it wrote nothing.
    std::string lastLines(int limitMs);

    // The shaping of lastLines() for a text (exposed for tests).
    static std::string shape(std::string_view text);

private:
    void readAll();

    UniqueFd read_;
    UniqueFd write_;
    Event stop_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::string tail_;
};

// Starts the program with pipes to its standard input (and from its standard output);
// `errors`, when given and open, receives its standard error.
bool startWithInput(ChildProcess& child, std::string_view commandLine, ErrorTail* errors = nullptr);
bool startWithInputOutput(ChildProcess& child, std::string_view commandLine);
// How a child ended: it exited with status 0; it exited with another status or was killed by
// a signal; it was still running when the wait ended; or its end is not known (never
// started, or reaped elsewhere).
enum class ChildEnd : uint8_t { Succeeded, Failed, Running, Unknown };

// Closes the pipes (the child sees the end of its input), then waits at most 3000 ms for it
// to exit. One that goes on running is left to finish; it is reaped in the background.
// `waitStatus`, when given, gets the child's wait status when it ended (else -1).
ChildEnd closeChild(ChildProcess& child, int* waitStatus = nullptr);

// Writes all of `data` to a child's input pipe `fd`, blocking or not: a full non-blocking
// pipe is waited for until `stop` (if any) is signalled, or for at most `limitMs` in all
// (-1: no limit). A child that has gone away makes the write fail with EPIPE instead of
// raising SIGPIPE, which would end this process. False when not everything was written.
bool writeToChild(int fd, const uint8_t* data, size_t size, const Event* stop = nullptr,
                  int limitMs = -1);

// Runs a program (args[0] a full path) detached and without waiting: it starts in a session
// of its own with standard input from /dev/null, no signal blocked or ignored, and is adopted
// by init, so it never becomes this process's zombie. False when it could not be started.
bool runDetached(const std::vector<std::string>& args);

// Why runAndWait ended, in more detail than its result.
enum class RunEnd : uint8_t {
    Ended,           // the program ended by itself
    Cancelled,       // the window was closed
    NotStarted,      // the program could not be started
    TimedOut,        // the time limit ran out
    OutputTooLarge,  // the output file reached its largest size
    OutputStalled,   // the output file did not grow for the stall limit
};

// What runAndWait watches besides the time: the file the program writes its result to.
struct OutputWatch {
    // The output file, looked at by name after every step; a link there is not followed.
    std::string path;
    // The most bytes the output may reach: the program is killed when it gets there. No file
    // the program (or a child it starts) writes can grow past this size (RLIMIT_FSIZE).
    int64_t maxBytes = 0;
    // The program is killed when its output has not grown for this long; 0: no such limit.
    int stallMs = 0;
};

// What runAndWait can tell of the program besides why the wait ended.
struct RunDetails {
    int waitStatus = -1;  // its wait status when it ended by itself (else -1)
    std::string errors;   // its last lines on standard error (ErrorTail::lastLines)
};

// Runs a program without pipes and waits for it: Done when the program ended, Cancelled when
// the window was closed, Failed when it could not start, the limit ran out or its output was
// stopped (see RunEnd). The wait is taken in steps of 500 ms in the progress window; with
// `moveBar` the bar creeps from 3 percent towards the end after each full step. Without a
// window it simply waits. The program runs as the leader of a process group of its own; when
// the window is closed, the limit runs out or `watch` stops it, the whole group is killed
// (SIGKILL), so nothing it started goes on writing. `end`, when given, says why the wait
// ended. `details`, when given, gets its exit status and what it wrote to its standard error
// (which otherwise goes to /dev/null).
TaskResult runAndWait(std::string_view commandLine, ProgressPump* pump, int limitMs,
                      bool moveBar = true, const OutputWatch* watch = nullptr,
                      RunEnd* end = nullptr, RunDetails* details = nullptr);

}  // namespace aircaster
