/*
 * Runs a child program under a single time limit and returns its exit code. When output is wanted,
 * a pipe is read until the child's side closes or the time is up, and only then is the child
 * waited for; both stages draw on the same deadline.
 */
#include "platform/run_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/fd_io.h"
#include "platform/process.h"

namespace aircaster {

int runCommand(const std::vector<std::string>& args, std::string* output, int limitMs) {
    if (args.empty()) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Milliseconds left, never below 0: with a limit of 300, 180 remain after 120 ms and 0 after
    // 350.
    auto left = [&deadline] {
        return static_cast<int>(std::max<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                  std::chrono::steady_clock::now())
                .count(),
            0));
    };
    ChildPipe pipe;
    if (output && !pipe.open()) return -1;
    SpawnOptions options;
    options.args = args;
    options.searchPath = true;
    if (output) options.output = pipe.write.get();
    Process child;
    const int error = spawnProcess(std::move(options), &child);
    // While this process held a write end, the read loop could not meet the end of the output.
    pipe.write.reset();  // the child's copy is the only writer now
    if (error != 0) return -1;
    if (output) {
        output->clear();
        uint8_t buffer[4096];
        for (;;) {
            const int wait = left();
            // Leaving the loop on a timeout keeps what has already been read in output.
            if (wait <= 0 || waitReadable(pipe.read.get(), wait) != FdResult::Done) break;
            size_t got = 0;
            if (readSome(pipe.read.get(), buffer, got) != FdResult::Done) break;
            output->append(reinterpret_cast<const char*>(buffer), got);
        }
    }
    int status = -1;
    // One that goes on running is left to finish; it is reaped when it does.
    if (child.wait(left(), &status) != ProcessWait::Ended) return -1;
    // A child ended by a signal has no exit code and so gives -1.
    return exitCodeOf(status).value_or(-1);
}

}  // namespace aircaster
