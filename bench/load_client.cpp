// A load client for live streams: opens N listeners with non-blocking connects ramped at a
// given rate (or all at once), reads every stream for a fixed time in one epoll loop, and
// checks that each one kept up: enough bytes in the steady window, no long silence, and an
// unbroken chain of MP3 frames (a lapped or torn stream breaks the chain).
//
//   load_client --port P [--host 127.0.0.1] [--path /aircaster.mp3?src=1&kbps=24]
//               --count N [--rate CONNECTS_PER_S, 0 = all at once] [--seconds T]
//               [--kbps K] [--burst-bytes B] [--pid SERVER_PID] [--label TEXT]
//               [--interval MS (the server's send interval, only reported)]
//               [--threads N (reading threads; default one per 5000 listeners and one)]
//
// Without --burst-bytes, one probe listener measures the backlog a new listener gets at once
// (the bytes within 50 ms of the answer's head); each listener's start time is the time from
// its connect to that many bytes of stream data. With --pid the server's CPU time and
// resident memory are read from /proc.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadBuffer = 65536;
// The metadata interval a listener that asks for metadata (--icy 1) is sent.
constexpr long kIcyInterval = 16000;
constexpr int kProbeWindowMs = 50;
constexpr double kWarmupSeconds = 2.0;  // after the last connect, before the steady window
constexpr double kKeptUpShare = 0.9;    // of the nominal bytes in the steady window
constexpr double kLongestGapSeconds = 1.5;
constexpr size_t kSyncSearchBytes = 16384;
// One reading thread keeps up with this many listeners with room to spare (a single one
// falls behind from about 14,000 on).
constexpr int kListenersPerThread = 5000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- MP3 frame chain ---------------------------------------------------------------------

// The length of the Layer III frame whose header is `h`, or 0 when `h` is not one.
int frameLength(uint32_t h) {
    if ((h >> 21) != 0x7FF) return 0;
    int version = (h >> 19) & 3;  // 0: 2.5, 2: 2, 3: 1
    int layer = (h >> 17) & 3;    // 1: III
    int bitrateIndex = (h >> 12) & 15;
    int rateIndex = (h >> 10) & 3;
    int padding = (h >> 9) & 1;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static const int kBitrates1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                       112, 128, 160, 192, 224, 256, 320, 0};
    static const int kBitrates2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                       64, 80, 96, 112, 128, 144, 160, 0};
    static const int kRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    int rate = kRates[version][rateIndex];
    int kbps = version == 3 ? kBitrates1[bitrateIndex] : kBitrates2[bitrateIndex];
    int factor = version == 3 ? 144 : 72;
    return factor * kbps * 1000 / rate + padding;
}

uint32_t bigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Follows the chain of frame headers through a stream fed in pieces.
class FrameChain {
public:
    void feed(const uint8_t* data, size_t size) {
        while (size > 0) {
            if (!synced_) {
                size_t take = std::min(size, kSyncSearchBytes - pending_.size());
                pending_.insert(pending_.end(), data, data + take);
                data += take;
                size -= take;
                trySync();
                if (!synced_ && pending_.size() >= kSyncSearchBytes) {
                    pending_.erase(pending_.begin(), pending_.end() - 4);
                }
                continue;
            }
            if (skip_ > 0) {
                size_t n = std::min(size, skip_);
                skip_ -= n;
                data += n;
                size -= n;
                continue;
            }
            header_[headerBytes_++] = *data++;
            --size;
            if (headerBytes_ == 4) {
                headerBytes_ = 0;
                int length = frameLength(bigEndian(header_));
                if (length <= 4) {
                    ++breaks_;
                    synced_ = false;
                    pending_.assign(header_ + 1, header_ + 4);
                    continue;
                }
                ++frames_;
                skip_ = static_cast<size_t>(length - 4);
            }
        }
    }
    long frames() const { return frames_; }
    long breaks() const { return breaks_; }
    bool synced() const { return synced_; }

private:
    // A header whose frame is followed by another header starts the chain.
    void trySync() {
        for (size_t i = 0; i + 4 <= pending_.size(); ++i) {
            int length = frameLength(bigEndian(&pending_[i]));
            if (length <= 4) continue;
            if (i + length + 4 > pending_.size()) return;  // wait for more
            if (frameLength(bigEndian(&pending_[i + length])) <= 4) continue;
            // Replay from the second header on.
            synced_ = true;
            ++frames_;
            std::vector<uint8_t> rest(pending_.begin() + static_cast<long>(i + length),
                                      pending_.end());
            pending_.clear();
            skip_ = 0;
            headerBytes_ = 0;
            feed(rest.data(), rest.size());
            return;
        }
    }

    bool synced_ = false;
    std::vector<uint8_t> pending_;
    size_t skip_ = 0;
    uint8_t header_[4] = {};
    int headerBytes_ = 0;
    long frames_ = 0;
    long breaks_ = 0;
};

// ---- Listeners ---------------------------------------------------------------------------

enum class State { Idle, Connecting, Reading, Closed, Failed };

struct Listener {
    int fd = -1;
    State state = State::Idle;
    double connectAt = 0;     // seconds since the run began
    double firstByteAt = -1;  // the answer's first byte
    double headAt = -1;       // end of the answer's head
    double burstAt = -1;      // `burst` bytes of stream data
    double lastDataAt = -1;
    double longestGap = 0;      // between data arrivals within the steady window
    double longestGapEver = 0;  // the same over the listener's whole life
    long bodyBytes = 0;
    long steadyStartBytes = -1;
    std::string head;
    bool headDone = false;
    FrameChain chain;
    // With --icy: the sound bytes before the next metadata block, and the block bytes left.
    long untilBlock = kIcyInterval;
    long blockLeft = 0;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string path = "/aircaster.mp3?src=1&kbps=24";
    int count = 100;
    double rate = 1000;
    double seconds = 30;
    double kbps = 24;
    long burstBytes = -1;
    int pid = 0;
    std::string label;
    int intervalMs = -1;
    int threads = 0;   // 0: one per 5000 listeners and one more
    bool icy = false;  // ask for metadata blocks, and take them out of the sound
};

struct ProcessSample {
    double cpuSeconds = 0;
    long rssKb = 0;
    int threads = 0;
};

ProcessSample sampleProcess(int pid) {
    ProcessSample s;
    if (pid <= 0) return s;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream rest(text.substr(close + 2));
        std::vector<std::string> fields;
        std::string f;
        while (rest >> f) fields.push_back(f);
        // Fields after the name start at 3 (state); utime is 14 and stime 15.
        if (fields.size() > 12) {
            double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
            s.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
        }
        if (fields.size() > 17) s.threads = std::stoi(fields[17]);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) s.rssKb = std::atol(line.c_str() + 6);
    }
    return s;
}

sockaddr_in serverAddress(const Options& o) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o.port));
    inet_pton(AF_INET, o.host.c_str(), &a.sin_addr);
    return a;
}

std::string requestText(const Options& o) {
    return "GET " + o.path + " HTTP/1.0\r\nHost: " + o.host + ":" + std::to_string(o.port) +
           "\r\nUser-Agent: aircaster-load-client\r\n" + (o.icy ? "Icy-MetaData: 1\r\n" : "") +
           "\r\n";
}

bool openListener(Listener& l, const Options& o, int epoll, size_t index, double now) {
    l.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    l.connectAt = now;
    if (l.fd < 0) {
        l.state = State::Failed;
        return false;
    }
    sockaddr_in a = serverAddress(o);
    int r = connect(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (r != 0 && errno != EINPROGRESS) {
        close(l.fd);
        l.fd = -1;
        l.state = State::Failed;
        return false;
    }
    l.state = State::Connecting;
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = index;
    epoll_ctl(epoll, EPOLL_CTL_ADD, l.fd, &ev);
    return true;
}

// The sound of `data`, fed to the frame chain, without the metadata blocks; its byte count.
size_t takeSound(Listener& l, const uint8_t* data, size_t size, bool icy) {
    if (!icy) {
        l.chain.feed(data, size);
        return size;
    }
    size_t sound = 0;
    while (size > 0) {
        if (l.blockLeft > 0) {
            size_t skip = std::min<size_t>(size, static_cast<size_t>(l.blockLeft));
            l.blockLeft -= static_cast<long>(skip);
            data += skip;
            size -= skip;
        } else if (l.untilBlock == 0) {
            l.blockLeft = data[0] * 16;
            l.untilBlock = kIcyInterval;
            ++data;
            --size;
        } else {
            size_t take = std::min<size_t>(size, static_cast<size_t>(l.untilBlock));
            l.chain.feed(data, take);
            l.untilBlock -= static_cast<long>(take);
            sound += take;
            data += take;
            size -= take;
        }
    }
    return sound;
}

// Takes what arrived; false when the stream ended.
bool readListener(Listener& l, double now, long burst, uint8_t* buffer, double steadyFrom,
                  bool icy) {
    for (;;) {
        ssize_t n = recv(l.fd, buffer, kReadBuffer, MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        if (n == 0) return false;
        if (l.firstByteAt < 0) l.firstByteAt = now;
        size_t at = 0;
        if (!l.headDone) {
            l.head.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
            size_t end = l.head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (l.head.size() > 16384) return false;
                continue;
            }
            l.headDone = true;
            l.headAt = now;
            size_t bodyInHead = l.head.size() - (end + 4);
            at = static_cast<size_t>(n) - bodyInHead;
            l.head.resize(end + 4);
        }
        size_t body = static_cast<size_t>(n) - at;
        if (body == 0) continue;
        if (l.lastDataAt >= 0) {
            l.longestGapEver = std::max(l.longestGapEver, now - l.lastDataAt);
            if (steadyFrom >= 0 && now >= steadyFrom) {
                l.longestGap = std::max(l.longestGap, now - std::max(l.lastDataAt, steadyFrom));
            }
        }
        l.lastDataAt = now;
        l.bodyBytes += static_cast<long>(takeSound(l, buffer + at, body, icy));
        if (l.burstAt < 0 && burst >= 0 && l.bodyBytes >= burst) l.burstAt = now;
    }
}

long probeBurst(const Options& o) {
    Options one = o;
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    Listener l;
    auto start = Clock::now();
    std::vector<uint8_t> buffer(kReadBuffer);
    openListener(l, one, epoll, 0, 0);
    std::string request = requestText(o);
    while (secondsSince(start) < 10) {
        epoll_event ev;
        int n = epoll_wait(epoll, &ev, 1, 20);
        double now = secondsSince(start);
        if (l.headAt >= 0 && now - l.headAt > kProbeWindowMs / 1000.0) break;
        if (n <= 0) continue;
        if (l.state == State::Connecting && (ev.events & EPOLLOUT)) {
            send(l.fd, request.data(), request.size(), MSG_NOSIGNAL);
            l.state = State::Reading;
            epoll_event in{};
            in.events = EPOLLIN | EPOLLRDHUP;
            epoll_ctl(epoll, EPOLL_CTL_MOD, l.fd, &in);
            continue;
        }
        if (!readListener(l, now, -1, buffer.data(), -1, o.icy)) break;
    }
    close(l.fd);
    close(epoll);
    return l.bodyBytes;
}

// -1 for no values, so that the JSON stays valid.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i =
        static_cast<size_t>(std::min<double>(v.size() - 1, std::floor(p * (v.size() - 1) + 0.5)));
    return v[i];
}

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        std::string v = argv[i + 1];
        if (k == "--host")
            o.host = v;
        else if (k == "--port")
            o.port = std::atoi(v.c_str());
        else if (k == "--path")
            o.path = v;
        else if (k == "--count")
            o.count = std::atoi(v.c_str());
        else if (k == "--rate")
            o.rate = std::atof(v.c_str());
        else if (k == "--seconds")
            o.seconds = std::atof(v.c_str());
        else if (k == "--kbps")
            o.kbps = std::atof(v.c_str());
        else if (k == "--burst-bytes")
            o.burstBytes = std::atol(v.c_str());
        else if (k == "--pid")
            o.pid = std::atoi(v.c_str());
        else if (k == "--label")
            o.label = v;
        else if (k == "--interval")
            o.intervalMs = std::atoi(v.c_str());
        else if (k == "--threads")
            o.threads = std::atoi(v.c_str());
        else if (k == "--icy")
            o.icy = std::atoi(v.c_str()) != 0;
        else
            return false;
    }
    return o.port > 0 && o.count > 0 && o.seconds > 0;
}

// One thread's share of the listeners: every `stride`-th from `first`, in its own epoll.
struct Slice {
    long connectFailures = 0;
    long ended = 0;
    double lastOpenAt = 0;
};

// Seconds since the run began at which the steady window begins and ends.
struct Window {
    double steadyAt;
    double endAt;
};

void runSlice(Slice& slice, std::vector<Listener>& listeners, size_t first, size_t stride,
              const Options& o, long burst, const Window& window, Clock::time_point start) {
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<uint8_t> buffer(kReadBuffer);
    std::vector<epoll_event> events(4096);
    std::string request = requestText(o);
    size_t next = first;  // the next of ours to open
    bool steadyMarked = false;
    for (;;) {
        double now = secondsSince(start);
        // Open the listeners that are due.
        while (next < listeners.size() && (o.rate <= 0 || next <= now * o.rate)) {
            if (!openListener(listeners[next], o, epoll, next, now)) ++slice.connectFailures;
            slice.lastOpenAt = now;
            next += stride;
        }
        if (!steadyMarked && now >= window.steadyAt) {
            steadyMarked = true;
            for (size_t i = first; i < listeners.size(); i += stride) {
                listeners[i].steadyStartBytes = listeners[i].bodyBytes;
            }
        }
        if (now >= window.endAt) break;
        int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 2);
        now = secondsSince(start);
        for (int i = 0; i < n; ++i) {
            Listener& l = listeners[events[i].data.u64];
            if (l.state == State::Connecting) {
                int error = 0;
                socklen_t len = sizeof error;
                getsockopt(l.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                if (error != 0) {
                    close(l.fd);
                    l.fd = -1;
                    l.state = State::Failed;
                    ++slice.connectFailures;
                    continue;
                }
                if (!(events[i].events & EPOLLOUT)) continue;
                send(l.fd, request.data(), request.size(), MSG_NOSIGNAL);
                l.state = State::Reading;
                epoll_event in{};
                in.events = EPOLLIN | EPOLLRDHUP;
                in.data.u64 = events[i].data.u64;
                epoll_ctl(epoll, EPOLL_CTL_MOD, l.fd, &in);
                continue;
            }
            if (l.state != State::Reading) continue;
            if (!readListener(l, now, burst, buffer.data(), window.steadyAt, o.icy)) {
                epoll_ctl(epoll, EPOLL_CTL_DEL, l.fd, nullptr);
                close(l.fd);
                l.fd = -1;
                l.state = State::Closed;
                ++slice.ended;
            }
        }
    }
    close(epoll);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc % 2 == 0 || !parseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: load_client --port P --count N [--rate R] [--seconds T] [--kbps K]"
                     " [--path P] [--host H] [--burst-bytes B] [--pid PID] [--label L]"
                     " [--interval MS] [--threads N]\n");
        return 2;
    }
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < static_cast<rlim_t>(o.count) + 64) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(o.count) + 1024);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    long burst = o.burstBytes >= 0 ? o.burstBytes : probeBurst(o);
    usleep(200000);

    ProcessSample before = sampleProcess(o.pid);
    std::vector<Listener> listeners(static_cast<size_t>(o.count));
    int threads = o.threads > 0 ? o.threads : 1 + o.count / kListenersPerThread;
    // Listener i connects at i / rate; the steady window follows the last connect.
    double lastConnect = o.rate > 0 ? (o.count - 1) / o.rate : 0;
    Window steadyWindow{lastConnect + kWarmupSeconds, lastConnect + kWarmupSeconds + o.seconds};
    auto start = Clock::now();
    std::vector<Slice> slices(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k) {
        workers.emplace_back([&, k] {
            runSlice(slices[k], listeners, static_cast<size_t>(k), static_cast<size_t>(threads), o,
                     burst, steadyWindow, start);
        });
    }
    auto at = [&](double seconds) {
        return start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    std::this_thread::sleep_until(at(steadyWindow.steadyAt));
    ProcessSample steady = sampleProcess(o.pid);
    std::this_thread::sleep_until(at(steadyWindow.endAt));
    ProcessSample end = sampleProcess(o.pid);
    for (auto& w : workers) w.join();
    double steadyAt = steadyWindow.steadyAt, endAt = steadyWindow.endAt, allOpenAt = 0;
    long connectFailures = 0, ended = 0;
    for (const auto& slice : slices) {
        connectFailures += slice.connectFailures;
        ended += slice.ended;
        allOpenAt = std::max(allOpenAt, slice.lastOpenAt);
    }

    // Verdicts.
    double window = endAt - steadyAt;
    double nominal = o.kbps * 1000 / 8 * window;
    long complete = 0, noData = 0, short_ = 0, gaps = 0, broken = 0;
    std::vector<double> startTimes, connectToHead, connectToFirstByte, gapTimes, gapEverTimes;
    for (auto& l : listeners) {
        if (l.lastDataAt >= 0) {
            l.longestGap = std::max(l.longestGap, endAt - std::max(l.lastDataAt, steadyAt));
            l.longestGapEver = std::max(l.longestGapEver, endAt - l.lastDataAt);
        } else {
            l.longestGap = l.longestGapEver = endAt - l.connectAt;
        }
        gapTimes.push_back(l.longestGap);
        gapEverTimes.push_back(l.longestGapEver);
        bool got = l.bodyBytes > 0;
        long steadyBytes = l.steadyStartBytes >= 0 ? l.bodyBytes - l.steadyStartBytes : 0;
        bool keptUp = steadyBytes >= kKeptUpShare * nominal;
        bool noGap = l.longestGap <= kLongestGapSeconds;
        bool chain = l.chain.synced() && l.chain.breaks() == 0;
        if (!got) ++noData;
        if (!keptUp) ++short_;
        if (!noGap) ++gaps;
        if (!chain) ++broken;
        if (got && keptUp && noGap && chain && l.state == State::Reading) ++complete;
        if (l.burstAt >= 0) startTimes.push_back(l.burstAt - l.connectAt);
        if (l.headAt >= 0) connectToHead.push_back(l.headAt - l.connectAt);
        if (l.firstByteAt >= 0) connectToFirstByte.push_back(l.firstByteAt - l.connectAt);
    }
    for (auto& l : listeners) {
        if (l.fd >= 0) close(l.fd);
    }
    double cpuSteady = end.cpuSeconds - steady.cpuSeconds;
    double listenerMinutes = o.count * window / 60;
    std::printf(
        "{\"label\":\"%s\",\"interval_ms\":%d,\"count\":%d,\"rate\":%g,\"window_s\":%.2f,\"kbps\":%"
        "g,"
        "\"burst_bytes\":%ld,\"complete\":%ld,\"no_data\":%ld,\"short\":%ld,\"gap\":%ld,"
        "\"broken_chain\":%ld,\"ended_early\":%ld,\"connect_failures\":%ld,"
        "\"connect_phase_s\":%.2f,\"start_p50_s\":%.4f,\"start_p99_s\":%.4f,\"start_max_s\":%.4f,"
        "\"first_byte_p50_s\":%.4f,\"first_byte_p99_s\":%.4f,"
        "\"head_p50_s\":%.4f,\"head_p99_s\":%.4f,\"head_max_s\":%.4f,\"started\":%zu,"
        "\"server_cpu_steady_s\":%.3f,\"server_cpu_connect_s\":%.3f,"
        "\"cpu_s_per_listener_minute\":%.6f,\"rss_before_kb\":%ld,\"rss_steady_kb\":%ld,"
        "\"rss_per_listener_kb\":%.2f,\"server_threads\":%d,\"gap_p50_s\":%.3f,"
        "\"gap_max_s\":%.3f,\"gap_ever_p50_s\":%.3f,\"gap_ever_max_s\":%.3f,"
        "\"client_threads\":%d}\n",
        o.label.c_str(), o.intervalMs, o.count, o.rate, window, o.kbps, burst, complete, noData,
        short_, gaps, broken, ended, connectFailures, allOpenAt, percentile(startTimes, 0.5),
        percentile(startTimes, 0.99),
        startTimes.empty() ? -1 : *std::max_element(startTimes.begin(), startTimes.end()),
        percentile(connectToFirstByte, 0.5), percentile(connectToFirstByte, 0.99),
        percentile(connectToHead, 0.5), percentile(connectToHead, 0.99),
        connectToHead.empty() ? -1 : *std::max_element(connectToHead.begin(), connectToHead.end()),
        startTimes.size(), cpuSteady, steady.cpuSeconds - before.cpuSeconds,
        listenerMinutes > 0 ? cpuSteady / listenerMinutes : 0.0, before.rssKb, steady.rssKb,
        o.count > 0 ? static_cast<double>(steady.rssKb - before.rssKb) / o.count : 0.0,
        steady.threads, percentile(gapTimes, 0.5), percentile(gapTimes, 1.0),
        percentile(gapEverTimes, 0.5), percentile(gapEverTimes, 1.0), threads);
    return complete == o.count ? 0 : 1;
}
