// The service-desktop link, measured with the real programs:
//   - a log line's way from logMessage in a service process to `aircasterctl log` printing it
//     (median, 99th percentile, maximum over every line at every client), with 1 and with 50
//     attached clients, and with 50 clients and one more that has stopped reading; beside each
//     the baseline of the same clients fed by a bare loop of socket writes (no activity log,
//     no pipe server), and the service's processor time for the traffic;
//   - a restart request's round trip (request sent -> "Restarting web server" received) to a
//     real `aircaster -service`, beside the round trip of a synchronisation request.
//
//   link_latency_bench --bin BUILD/bin [--lines 10000] [--interval-us 500] [--restarts 50]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/activity_log.h"
#include "core/folders.h"
#include "platform/local_socket.h"
#include "shell/desktop_link.h"
#include "shell/pipe_message.h"
#include "shell/pipe_server.h"

// Measures how long a log line takes from a service process to the output of spawned clients, then
// times requests to a real service. For each case a service is forked and its followers are
// spawned, and two pipes carry the hand-shake: ready, go, processor time, end. The service writes
// the sending time into the line's text and the reader subtracts it from the arrival time, which
// works because both processes read the same monotonic clock. The temporary root has to be set in
// the environment before any of these processes start.
extern char** environ;

namespace aircaster {
namespace {

constexpr int kReaderThreads = 8;
// Once the service has finished logging, the readers give up after this long without a new line;
// what has not arrived by then counts as missing.
constexpr int kSettleMs = 3000;

long long nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Options {
    std::string bin;
    int lines = 10000;
    int intervalUs = 500;
    int restarts = 50;
};

struct Figures {
    double medianUs = 0, p99Us = 0, maxUs = 0;
    long samples = 0, missing = 0;
    double cpuMs = 0;
};

// Reorders `v` in place. The index is p times the size, rounded down and held to the last element:
// with 50 values, p = 0.5 takes index 25 and p = 0.99 takes index 49.
double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
    return v[i];
}

void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// False when the pipe closes or fails before `size` bytes are in, which is how one process learns
// that the other has gone.
bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The service side, in a child process: a pipe server fed by logMessage ("ours"), or a bare
// loop of writes to every accepted client ("baseline"). Reports when `clients` are attached,
// logs on "go", and reports its processor time.
[[noreturn]] void serviceProcess(bool ours, int clients, const Options& o, int toParent,
                                 int fromParent) {
    // Talks to the parent in a fixed order: sends a byte when the clients are attached, waits for
    // one, logs, sends `cpu`, waits for one more and exits. runLogScenario follows the same order
    // from its end, so a change here needs one there.
    std::string path = servicePipePath();
    std::vector<UniqueFd> accepted;
    std::mutex acceptedLock;
    std::atomic<bool> stop{false};
    std::unique_ptr<Joined<PipeServer>> pipe;
    UniqueFd listening;
    std::thread acceptor;
    if (ours) {
        pipe = std::make_unique<Joined<PipeServer>>(path, [] {});
        if (!pipe->createPipeInstance()) _exit(3);
        pipe->start(kPriorityNormal);
        setLogDisplay(pipe.get());
    } else {
        listening = listenLocalSocket(path, kPipeMode);
        if (!listening.valid()) _exit(3);
        // Answers each client's history request, then only writes to it.
        acceptor = std::thread([&] {
            while (!stop) {
                // The 100 ms limit lets the loop look at `stop` again, so the join() at the end
                // does not hang when no client comes.
                pollfd p{listening.get(), POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                UniqueFd fd = acceptLocalClient(listening.get());
                if (!fd.valid()) continue;
                setLocalSocketBuffers(fd.get(), kPipeBufferBytes);
                uint8_t h[kPipeHeaderBytes];
                pollfd r{fd.get(), POLLIN, 0};
                // MSG_WAITALL collects the header even when it comes in pieces. A client that
                // sends nothing for 5 s is kept all the same, without a reply.
                if (poll(&r, 1, 5000) > 0 && recv(fd.get(), h, sizeof h, MSG_WAITALL) == sizeof h) {
                    PipeHeader req = decodeHeader(h);
                    auto reply = encodeHeader({kPipeMagic, kSyncReply, 0, 0, req.extra});
                    send(fd.get(), reply.data(), reply.size(), MSG_NOSIGNAL);
                }
                std::lock_guard<std::mutex> guard(acceptedLock);
                accepted.push_back(std::move(fd));
            }
        });
    }
    // `clients` includes the stalled client when there is one, so logging cannot start before that
    // one is attached too.
    for (;;) {
        int n;
        if (ours) {
            n = pipe->attachedCount();
        } else {
            std::lock_guard<std::mutex> guard(acceptedLock);
            n = static_cast<int>(accepted.size());
        }
        if (n >= clients) break;
        usleep(2000);
    }
    char c = 'r';
    writeAll(toParent, &c, 1);
    if (!readAll(fromParent, &c, 1)) _exit(4);

    // Taken after the clients have attached, so start-up is left out. RUSAGE_SELF covers the whole
    // process, not just this thread.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    long long next = nowNs();
    char message[64];
    for (int i = 0; i < o.lines; ++i) {
        // Each deadline is set from the one before, not from the current time, so a late wake-up
        // does not push back later lines, and a loop that has fallen behind catches up without
        // sleeping. The default 10000 lines at 500 us take 5 s.
        next += static_cast<long long>(o.intervalUs) * 1000;
        timespec until{static_cast<time_t>(next / 1000000000LL),
                       static_cast<long>(next % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        // The time is read just before the line is handed over, so the latency includes the
        // logging call itself. collect() parses this format with sscanf, so both have to change
        // together.
        snprintf(message, sizeof message, "bench %d %lld", i, nowNs());
        if (ours) {
            logMessage(message, false);
        } else {
            std::vector<uint8_t> line = encodeLogLine("12:00:00", message, false);
            std::lock_guard<std::mutex> guard(acceptedLock);
            // With MSG_DONTWAIT a client whose socket is full misses the line instead of holding
            // up the others, and the miss shows in the "lost" column.
            for (auto& fd : accepted)
                send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    getrusage(RUSAGE_SELF, &after);
    auto us = [](const timeval& t) {
        return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
    };
    // User and system time together, in microseconds: user going from 120 to 180 ms and system
    // from 40 to 70 ms gives 90000.
    long long cpu =
        us(after.ru_utime) - us(before.ru_utime) + us(after.ru_stime) - us(before.ru_stime);
    writeAll(toParent, &cpu, sizeof cpu);
    readAll(fromParent, &c, 1);  // until the parent has read everything
    if (ours) {
        // The log is cut off from the server first, so that no line is handed to a server that is
        // shutting down.
        setLogDisplay(nullptr);
        pipe->stop(5000);
        pipe->stopClients();
    } else {
        stop = true;
        acceptor.join();
    }
    // _exit skips the flush of stdio buffers, which after the fork may hold a copy of the parent's
    // unprinted table text; a normal exit would print that text again.
    _exit(0);
}

struct Follower {
    pid_t pid = -1;
    UniqueFd output;
    // Holds the start of a line whose rest has not been read yet.
    std::string pending;
    long received = 0;
};

Follower startFollower(const Options& o) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the programs started later. The copy made by dup2 does not
    // carry the flag, so the child's standard output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string ctl = o.bin + "/aircasterctl";
    char* argv[] = {const_cast<char*>(ctl.c_str()), const_cast<char*>("log"), nullptr};
    Follower f;
    if (posix_spawn(&f.pid, ctl.c_str(), &actions, nullptr, argv, environ) != 0) std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    f.output.reset(fds[0]);
    return f;
}

// Reads the followers' lines on a few threads; each "bench" line gives one latency.
std::vector<double> collect(std::vector<Follower>& followers, long expected, int lines,
                            std::atomic<bool>& loggingDone) {
    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<long> total{0};
    std::atomic<long long> lastLine{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaderThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<double> mine;
            std::vector<Follower*> own;
            // Shares the followers out by stride: with 50, thread 0 takes 0, 8 and so on to 48
            // (seven) and thread 2 takes 2, 10 and so on to 42 (six). As no follower is shared,
            // `pending` and `received` need no lock.
            for (size_t i = static_cast<size_t>(t); i < followers.size(); i += kReaderThreads) {
                own.push_back(&followers[i]);
            }
            std::vector<pollfd> fds;
            for (auto* f : own) fds.push_back({f->output.get(), POLLIN, 0});
            char buffer[65536];
            while (!own.empty()) {
                if (total >= expected) break;
                if (loggingDone && nowNs() - lastLine > static_cast<long long>(kSettleMs) * 1000000)
                    break;
                // Returns after 100 ms even without data, so that the two end conditions above are
                // checked again.
                if (poll(fds.data(), fds.size(), 100) <= 0) continue;
                for (size_t i = 0; i < own.size(); ++i) {
                    if (!(fds[i].revents & POLLIN)) continue;
                    ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    // Read before the parsing, so that its cost stays out of the latency. Lines
                    // that came in one read share this time.
                    long long arrived = nowNs();
                    if (n <= 0) continue;
                    Follower& f = *own[i];
                    f.pending.append(buffer, static_cast<size_t>(n));
                    size_t start = 0, end;
                    while ((end = f.pending.find('\n', start)) != std::string::npos) {
                        const char* line = f.pending.c_str() + start;
                        int seq;
                        long long sent;
                        // strstr does not stop at the newline and may find "bench " in a later
                        // line, hence the check against `end`. Other log lines are passed over.
                        const char* b = std::strstr(line, "bench ");
                        if (b && b < f.pending.c_str() + end &&
                            std::sscanf(b, "bench %d %lld", &seq, &sent) == 2 && seq < lines) {
                            mine.push_back(static_cast<double>(arrived - sent) / 1000.0);
                            ++f.received;
                            ++total;
                            lastLine = arrived;
                        }
                        start = end + 1;
                    }
                    f.pending.erase(0, start);
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    return latencies;
}

Figures runLogScenario(const Options& o, bool ours, int clients, bool withStalled) {
    int toParent[2], fromParent[2];
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) std::exit(2);
    // Forked while this function has no threads running: those of an earlier case have been joined
    // and this one's start later. The child could otherwise inherit a mutex locked by a thread it
    // does not have.
    pid_t service = fork();
    if (service == 0) {
        ::close(toParent[0]);
        ::close(fromParent[1]);
        serviceProcess(ours, clients + (withStalled ? 1 : 0), o, toParent[1], fromParent[0]);
    }
    ::close(toParent[1]);
    ::close(fromParent[0]);
    std::string path = servicePipePath();
    while (!std::filesystem::exists(path)) usleep(2000);
    std::vector<Follower> followers;
    for (int i = 0; i < clients; ++i) followers.push_back(startFollower(o));
    UniqueFd stalled;
    // This client connects and never reads, so what is sent to it piles up. It has no Follower,
    // and the expected number of lines leaves it out.
    if (withStalled) {
        stalled = connectLocalSocket(path);
        int small = 4096;
        setsockopt(stalled.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    char c;
    if (!readAll(toParent[0], &c, 1)) std::exit(2);
    std::atomic<bool> loggingDone{false};
    long long cpuUs = 0;
    // A thread of its own, because the calling thread has to be in collect(), emptying the
    // followers' pipes while the lines are logged. `cpuUs` may be read only after the join()
    // below.
    std::thread waiter([&] {
        writeAll(fromParent[1], "g", 1);
        readAll(toParent[0], &cpuUs, sizeof cpuUs);
        loggingDone = true;
    });
    std::vector<double> latencies =
        collect(followers, static_cast<long>(clients) * o.lines, o.lines, loggingDone);
    waiter.join();
    // The followers end first, so none of them sees the service go away.
    for (auto& f : followers) kill(f.pid, SIGINT);
    for (auto& f : followers) waitpid(f.pid, nullptr, 0);
    writeAll(fromParent[1], "d", 1);
    waitpid(service, nullptr, 0);
    ::close(toParent[0]);
    ::close(fromParent[1]);
    // The next case waits for this file to appear, so one left behind would let its clients start
    // before the new service listens.
    std::filesystem::remove(path);

    Figures fig;
    fig.samples = static_cast<long>(latencies.size());
    // 50 clients and 10000 lines make 500000 expected; 499990 samples would leave 10 missing.
    fig.missing = static_cast<long>(clients) * o.lines - fig.samples;
    fig.medianUs = percentile(latencies, 0.5);
    fig.p99Us = percentile(latencies, 0.99);
    fig.maxUs = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    fig.cpuMs = static_cast<double>(cpuUs) / 1000.0;
    return fig;
}

// The restart request's round trip to a real service.
class ArrivalWatch : public LogDisplay {
public:
    void showLogEntry(std::string_view, std::string_view message, bool) override {
        if (message != "Restarting web server") return;
        std::lock_guard<std::mutex> guard(lock);
        arrived = nowNs();
        seen.notify_all();
    }
    // The test against `t` is made under the lock, so an arrival before the wait began is still
    // seen, and one from an earlier restart is not taken for it. The wait lasts 10 s at most.
    long long waitAfter(long long t) {
        std::unique_lock<std::mutex> guard(lock);
        seen.wait_for(guard, std::chrono::seconds(10), [&] { return arrived > t; });
        return arrived;
    }
    std::mutex lock;
    std::condition_variable seen;
    long long arrived = 0;
};

void runRestarts(const Options& o) {
    std::string ctl = o.bin + "/aircasterctl";
    // These commands inherit the temporary root set by run(), and they have to finish before the
    // service starts.
    std::string set = ctl + " set WebAccess ServerPort 18585 && " + ctl + " set Live Sources 0";
    if (std::system(set.c_str()) != 0) return;
    pid_t service;
    std::string program = o.bin + "/aircaster";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-service"), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&service, program.c_str(), &actions, nullptr, argv, environ) != 0) return;
    posix_spawn_file_actions_destroy(&actions);
    // Declared before `link`, which is given its address, so that it is destroyed after it.
    ArrivalWatch watch;
    Joined<DesktopLink> link(servicePipePath(), &watch);
    // Up to 500 tries, 10 ms apart, give the new service about 5 s to start listening.
    for (int i = 0; i < 500 && !link.attach(); ++i) usleep(10000);
    link.startReading();
    std::vector<double> restart, sync;
    for (int i = 0; i < o.restarts; ++i) {
        long long t = nowNs();
        link.sendRestartRequest();
        long long got = watch.waitAfter(t);
        restart.push_back(static_cast<double>(got - t) / 1000.0);
        link.synchronise(10000);  // the restart has finished
        t = nowNs();
        link.synchronise(10000);
        sync.push_back(static_cast<double>(nowNs() - t) / 1000.0);
    }
    link.detach();
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    double rm = percentile(restart, 0.5), sm = percentile(sync, 0.5);
    std::printf(
        "restart request -> \"Restarting web server\" received: median %.0f us, p99 %.0f us "
        "(%d requests)\n",
        rm, percentile(restart, 0.99), o.restarts);
    // Medians of 400 us for the restart and 100 us for the synchronisation print a ratio of 4.00;
    // the test for zero avoids a division by it when there are no samples.
    std::printf(
        "baseline, synchronisation request -> reply: median %.0f us, p99 %.0f us; "
        "ratio of medians %.2f\n",
        sm, percentile(sync, 0.99), sm > 0 ? rm / sm : 0);
}

int run(const Options& o) {
    char pattern[] = "/tmp/aircaster-link-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    std::string root = pattern;
    // Set before any process is started: the forked services and the spawned programs inherit
    // these values and so meet in the same temporary folder.
    setenv("AIRCASTER_ROOT", (root + "/machine").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
    makeFolders(runtimeFolder(), 0775);
    setLogFolderForTesting(root + "/logs");
    makeFolders(root + "/logs", 0755);
    // A write to a pipe whose reader has gone then returns an error instead of ending the program.
    signal(SIGPIPE, SIG_IGN);

    std::printf(
        "%d lines, one every %d us; latency from logMessage to the line read from "
        "`aircasterctl log`'s output\n",
        o.lines, o.intervalUs);
    std::printf("%-34s %10s %10s %10s %8s %12s\n", "case", "median us", "p99 us", "max us", "lost",
                "service cpu");
    struct Case {
        const char* name;
        bool ours;
        int clients;
        bool stalled;
    };
    const Case cases[] = {
        {"baseline: bare writes, 1 client", false, 1, false},
        {"ours, 1 client", true, 1, false},
        {"baseline: bare writes, 50 clients", false, 50, false},
        {"ours, 50 clients", true, 50, false},
        {"ours, 50 clients + 1 stalled", true, 50, true},
    };
    for (const auto& c : cases) {
        Figures f = runLogScenario(o, c.ours, c.clients, c.stalled);
        std::printf("%-34s %10.1f %10.1f %10.0f %8ld %9.0f ms\n", c.name, f.medianUs, f.p99Us,
                    f.maxUs, f.missing, f.cpuMs);
        // Shows the row at once and empties the buffer before the next case forks.
        std::fflush(stdout);
    }
    runRestarts(o);
    std::filesystem::remove_all(root);
    return 0;
}

}  // namespace
}  // namespace aircaster

int main(int argc, char** argv) {
    aircaster::Options o;
    // Options are read in pairs: an unknown name is skipped together with its value, and a last
    // name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--bin")
            o.bin = argv[i + 1];
        else if (a == "--lines")
            o.lines = std::atoi(argv[i + 1]);
        else if (a == "--interval-us")
            o.intervalUs = std::atoi(argv[i + 1]);
        else if (a == "--restarts")
            o.restarts = std::atoi(argv[i + 1]);
    }
    if (o.bin.empty()) {
        std::fprintf(stderr,
                     "usage: link_latency_bench --bin BUILD/bin [--lines N] "
                     "[--interval-us N] [--restarts N]\n");
        return 2;
    }
    return aircaster::run(o);
}
