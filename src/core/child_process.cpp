#include "core/child_process.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#include "platform/fd_io.h"
#include "platform/regular_file.h"
#include "platform/thread.h"

namespace aircaster {

namespace {

constexpr int kPipeBytes = 65536;
constexpr int kCloseLimitMs = 3000;
constexpr int kRunStepMs = 500;

// The start of the program of `commandLine` (its first word looked up on PATH when it has no
// folder), in a session of its own so that it has no terminal and its group can be killed
// whole. False for a line without a program.
bool commandStart(std::string_view commandLine, SpawnOptions& options) {
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return false;
    options.args = std::move(words);
    options.searchPath = true;
    options.newSession = true;
    return true;
}

bool startChild(ChildProcess& child, std::string_view commandLine, bool withOutput,
                ErrorTail* errors = nullptr) {
    SpawnOptions options;
    ChildPipe input, output;
    bool ready = commandStart(commandLine, options) && input.open(kPipeBytes) &&
                 (!withOutput || output.open(kPipeBytes));
    Process process;
    if (ready) {
        options.input = input.read.get();
        options.output = withOutput ? output.write.get() : kInheritStream;
        options.errors = errors && errors->writeEnd() >= 0 ? errors->writeEnd() : kInheritStream;
        ready = spawnProcess(std::move(options), &process) == 0;
    }
    // The child's ends are closed when this returns, whether or not it started.
    if (errors) errors->closeWriteEnd();
    if (!ready) return false;
    child.process = std::move(process);
    child.input = std::move(input.write);
    if (withOutput) child.output = std::move(output.read);
    return true;
}

}  // namespace

ErrorTail::~ErrorTail() {
    write_.reset();
    if (reader_.joinable()) {
        stop_.set();
        reader_.join();
    }
}

bool ErrorTail::open() {
    ChildPipe pipe;
    if (!stop_.valid() || !pipe.open(kPipeBytes)) return false;
    read_ = std::move(pipe.read);
    write_ = std::move(pipe.write);
    try {
        reader_ = std::thread([this] {
            setCurrentThreadName("error reader");
            readAll();
        });
    } catch (const std::system_error&) {
        read_.reset();
        write_.reset();
        return false;
    }
    return true;
}

void ErrorTail::readAll() {
    uint8_t buffer[1024];
    for (;;) {
        if (waitReadable(read_.get(), kNoFdLimit, &stop_) != FdResult::Done) break;
        size_t got = 0;
        if (readSome(read_.get(), buffer, got) != FdResult::Done || got == 0) break;
        std::lock_guard lock(mutex_);
        tail_.append(reinterpret_cast<const char*>(buffer), got);
        if (tail_.size() > kErrorTailBytes) tail_.erase(0, tail_.size() - kErrorTailBytes);
    }
    std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
}

std::string ErrorTail::lastLines(int limitMs) {
    if (!reader_.joinable()) return {};
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, std::chrono::milliseconds(std::max(limitMs, 0)),
                    [this] { return done_; });
    return shape(tail_);
}

std::string ErrorTail::shape(std::string_view text) {
    // Lines as a terminal would show them: a carriage return starts its line again (the
    // progress redraws of decoders), control sequences and other control characters go.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // A terminal's control sequence (colour, erase) up to its final byte.
            i += 2;
            while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7E)) ++i;
        } else if (c == '\n') {
            lines.emplace_back();
        } else if (c == '\r') {
            lines.back().clear();
        } else if (c == '\t') {
            lines.back() += ' ';
        } else if (byte >= 0x20 && byte != 0x7F) {
            lines.back() += c;
        }
    }
    std::vector<std::string> kept;
    size_t bytes = 0;
    for (auto line = lines.rbegin(); line != lines.rend() && kept.size() < kShownLines; ++line) {
        const size_t first = line->find_first_not_of(' ');
        if (first == std::string::npos) continue;
        std::string trimmed = line->substr(first, line->find_last_not_of(' ') - first + 1);
        if (bytes + trimmed.size() > kShownBytes) {
            if (!kept.empty()) break;
            // One long line is kept by its end, where programs put their reason.
            size_t from = trimmed.size() - (kShownBytes - 3);
            while (from < trimmed.size() &&
                   (static_cast<unsigned char>(trimmed[from]) & 0xC0) == 0x80) {
                ++from;  // not into the middle of a character
            }
            trimmed = "..." + trimmed.substr(from);
        }
        bytes += trimmed.size();
        kept.push_back(std::move(trimmed));
    }
    std::string out;
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
        if (!out.empty()) out += '\n';
        out += *line;
    }
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        word += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the branch below.
                } else {
                    word.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

std::string quoteArgument(std::string_view word) {
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++slashes;
        } else {
            // Backslashes before a quote are doubled and the quote escaped.
            if (c == '"') out.append(slashes + 1, '\\');
            slashes = 0;
        }
        out += c;
    }
    // Backslashes before the closing quote are doubled, so it still closes.
    out.append(slashes, '\\');
    out += '"';
    return out;
}

bool startWithInput(ChildProcess& child, std::string_view commandLine, ErrorTail* errors) {
    return startChild(child, commandLine, false, errors);
}

bool startWithInputOutput(ChildProcess& child, std::string_view commandLine) {
    return startChild(child, commandLine, true);
}

bool writeToChild(int fd, const uint8_t* data, size_t size, const Event* stop, int limitMs) {
    FdLimits limits;
    limits.stop = stop;
    limits.limitMs = limitMs;
    limits.holdPipeSignal = true;
    return writeAll(fd, std::span<const uint8_t>(data, size), limits) == FdResult::Done;
}

ChildEnd closeChild(ChildProcess& child, int* waitStatus) {
    if (waitStatus) *waitStatus = -1;
    child.input.reset();
    child.output.reset();
    int status = -1;
    switch (child.process.wait(kCloseLimitMs, &status)) {
        case ProcessWait::Running:
            child.process.leave();
            return ChildEnd::Running;
        case ProcessWait::Unknown:
            return ChildEnd::Unknown;
        case ProcessWait::Ended:
            break;
    }
    if (waitStatus) *waitStatus = status;
    return exitCodeOf(status) == 0 ? ChildEnd::Succeeded : ChildEnd::Failed;
}

bool runDetached(const std::vector<std::string>& args) {
    SpawnOptions options;
    options.args = args;
    options.detached = true;
    options.output = kInheritStream;
    options.errors = kInheritStream;
    return spawnProcess(std::move(options)) == 0;
}

TaskResult runAndWait(std::string_view commandLine, ProgressPump* pump, int limitMs, bool moveBar,
                      const OutputWatch* watch, RunEnd* end, RunDetails* details) {
    RunEnd why = RunEnd::NotStarted;
    if (end) *end = why;
    int waitStatus = -1;
    if (details) *details = {};
    ErrorTail errors;
    SpawnOptions options;
    Process child;
    bool started = commandStart(commandLine, options);
    if (started) {
        options.errors = details && errors.open() ? errors.writeEnd() : kNullStream;
        if (watch) options.maxFileBytes = watch->maxBytes;
        started = spawnProcess(std::move(options), &child) == 0;
    }
    errors.closeWriteEnd();
    if (!started) return TaskResult::Failed;
    double p = 0.97;
    int left = limitMs;
    int64_t outputBytes = -1;
    auto grewAt = std::chrono::steady_clock::now();
    // The output's state after a step: TooLarge or Stalled end the wait.
    auto watchOutput = [&]() -> std::optional<RunEnd> {
        if (!watch) return std::nullopt;
        const auto facts = regularFileFacts(watch->path);
        const int64_t bytes = facts ? facts->size : 0;
        if (bytes >= watch->maxBytes) return RunEnd::OutputTooLarge;
        const auto now = std::chrono::steady_clock::now();
        if (bytes > outputBytes) {
            outputBytes = bytes;
            grewAt = now;
        } else if (watch->stallMs > 0 &&
                   now - grewAt >= std::chrono::milliseconds(watch->stallMs)) {
            return RunEnd::OutputStalled;
        }
        return std::nullopt;
    };
    watchOutput();
    why = RunEnd::TimedOut;
    while (left > 0) {
        const int step = std::min(kRunStepMs, left);
        // An end is seen without reaping, so that the group can still be told apart by its
        // leader.
        bool ended = false;
        if (pump) {
            const PumpWait w = pump->waitForHandleWithMessages(child.handle(), step);
            if (w == PumpWait::Cancelled) {
                why = RunEnd::Cancelled;
                break;
            }
            ended = w == PumpWait::Done;
        } else {
            ended = pollForHandle(child.handle(), -1, step) == PumpWait::Done;
        }
        if (ended) {
            why = RunEnd::Ended;
            break;
        }
        if (const auto stopped = watchOutput()) {
            why = *stopped;
            break;
        }
        if (pump && moveBar) {
            pump->setProgress(1.0 - p);
            p *= 0.99;
        }
        left -= step;
    }
    // Whatever is left of the group goes with the leader, which is not yet reaped (a zombie
    // at most), so its number still names this group alone.
    child.killGroup();
    child.kill();
    if (child.wait(kCloseLimitMs, &waitStatus) == ProcessWait::Running) child.leave();
    // A program that ended as its output reached the limit (SIGXFSZ) was stopped by it.
    if (why == RunEnd::Ended && watch && watchOutput() == RunEnd::OutputTooLarge) {
        why = RunEnd::OutputTooLarge;
    }
    if (end) *end = why;
    if (details) {
        // Its status is its own only when it ended by itself; the group is gone by now, so
        // the pipe has no writer left.
        if (why == RunEnd::Ended) details->waitStatus = waitStatus;
        details->errors = errors.lastLines(kCloseLimitMs);
    }
    if (why == RunEnd::Ended) return TaskResult::Done;
    return why == RunEnd::Cancelled ? TaskResult::Cancelled : TaskResult::Failed;
}

}  // namespace aircaster
