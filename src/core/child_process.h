#pragma once
// Child programs started from one command line, with pipes to their standard input and,
// for some, from their standard output. Children never get a terminal; the ends this
// process keeps are close-on-exec. A child is never killed.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace aircaster {

struct ChildProcess {
    pid_t process = -1;
    int input = -1;   // write end: the child's standard input
    int output = -1;  // read end: the child's standard output, when started with one
};

// Splits a command line by the rules of the Windows C runtime: blanks separate words,
// double quotes group, 2n backslashes before a quote give n backslashes and a quote that
// groups, 2n+1 give n backslashes and a literal quote, "" inside quotes is a literal quote.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

bool startWithInput(ChildProcess& child, std::string_view commandLine);
bool startWithInputOutput(ChildProcess& child, std::string_view commandLine);
// Closes the pipes (the child sees the end of its input), then waits at most 3000 ms for it
// to exit. One that goes on running is left to finish; it is reaped in the background.
void closeChild(ChildProcess& child);

// The progress window's side of runAndWait.
class ProgressPump {
public:
    virtual ~ProgressPump() = default;
    // Keeps the window responsive for up to timeoutMs or until `fd` becomes readable.
    // False when the user closed the window.
    virtual bool pumpMessages(int fd, int timeoutMs) = 0;
    // Whether the window shows a progress bar.
    virtual bool showsProgress() const = 0;
    // Sets the bar to a fraction from 0 to 1.
    virtual void setProgress(double fraction) = 0;
};

// Runs a program without pipes and waits for it: 0 it ended, 1 the window was closed,
// 2 it could not start or the limit ran out. Without a pump it simply waits.
int runAndWait(std::string_view commandLine, ProgressPump* pump, int limitMs);

}  // namespace aircaster
