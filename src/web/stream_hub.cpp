#include "web/stream_hub.h"

#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "core/activity_log.h"
#include "web/socket_io.h"
#include "web/stream_endpoint.h"

namespace aircaster {

namespace {

constexpr int kEventBatch = 1024;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct StreamHub::Stream {
    Stream(UniqueFd s, const ChunkRing& r, const std::string& t)
        : socket(std::move(s)), ring(&r), reader(r), title(t) {}

    UniqueFd socket;
    const ChunkRing* ring;
    ChunkRing::Reader reader;
    std::string title;
    std::array<uint8_t, ChunkRing::kChunkBytes> chunk;
    size_t chunkSize = 0;  // bytes of the chunk being sent
    size_t sent = 0;       // of those, already sent
    bool blocked = false;  // waiting for the socket to become writable
    int64_t blockedSince = 0;
    int64_t waitedMs = 0;  // waits of the current chunk that ended without writability
    bool ended = false;
};

struct StreamHub::RingGroup {
    const ChunkRing* ring;
    uint64_t seen;
    std::vector<std::unique_ptr<Stream>> streams;
    std::unique_ptr<RingWatcher> watcher;
};

// Sleeps on one ring's publish wake-up and passes it on to the loop's event.
class StreamHub::RingWatcher : public WorkerThread {
public:
    RingWatcher(const ChunkRing& ring, Event& wake) : ring_(ring), wake_(wake) {}

protected:
    void run() override {
        while (!shouldStop()) {
            uint64_t seen = ring_.chunkCount();
            ring_.waitForChunk(seen, ChunkRing::kMaxWaitMs);
            if (ring_.chunkCount() != seen) wake_.set();
        }
    }
    const char* threadName() const override { return "web-ring-watch"; }

private:
    const ChunkRing& ring_;
    Event& wake_;
};

StreamHub::StreamHub(int budgetMs) : budgetMs_(budgetMs) {}

void StreamHub::startStreams() {
    {
        std::lock_guard<std::mutex> guard(incomingLock_);
        accepting_ = true;
    }
    start(kPriorityNormal);
}

StreamHub::~StreamHub() {
    stop(kStopLimitMs);
}

int StreamHub::streamCount() const {
    return streamCount_.load(std::memory_order_relaxed);
}

bool StreamHub::addStream(UniqueFd socket, const ChunkRing& ring, const std::string& title) {
    auto stream = std::make_unique<Stream>(std::move(socket), ring, title);
    {
        std::lock_guard<std::mutex> guard(incomingLock_);
        if (accepting_) {
            incoming_.push_back(std::move(stream));
            streamCount_.fetch_add(1, std::memory_order_relaxed);
            wake_.set();
            return true;
        }
    }
    logFormatted("Streaming %s stopped", title.c_str());
    return false;
}

StreamHub::RingGroup& StreamHub::groupFor(const ChunkRing& ring) {
    for (auto& g : groups_) {
        if (g->ring == &ring) return *g;
    }
    auto group = std::make_unique<RingGroup>();
    group->ring = &ring;
    group->seen = ring.chunkCount();
    group->watcher = makeWorker<RingWatcher>(ring, wake_);
    group->watcher->start(kPriorityNormal);
    groups_.push_back(std::move(group));
    return *groups_.back();
}

void StreamHub::endStream(Stream& stream) {
    if (stream.ended) return;
    stream.ended = true;
    logFormatted("Streaming %s stopped", stream.title.c_str());
    ::shutdown(stream.socket.get(), SHUT_WR);
    stream.socket.reset();
    streamCount_.fetch_sub(1, std::memory_order_relaxed);
}

// Sends what the stream can take now: the rest of its chunk, then every newer chunk, until
// the socket is full or the reader has caught up.
void StreamHub::pump(Stream& s, int64_t now) {
    if (s.ended || s.blocked) return;
    for (;;) {
        if (s.sent == s.chunkSize) {
            int size = s.reader.next(s.chunk);
            if (size < 0) return;  // caught up
            s.chunkSize = static_cast<size_t>(size);
            s.sent = 0;
            s.waitedMs = 0;
            if (size == 0) continue;
        }
        size_t piece = std::min(kSendPieceBytes, s.chunkSize - s.sent);
        ssize_t n =
            ::send(s.socket.get(), s.chunk.data() + s.sent, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                endStream(s);
                return;
            }
            n = 0;
        }
        s.sent += static_cast<size_t>(n);
        if (static_cast<size_t>(n) < piece) {
            // The socket's edge-triggered registration reports when it has room again.
            s.blocked = true;
            s.blockedSince = now;
            return;
        }
    }
}

void StreamHub::run() {
    UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) {
        std::lock_guard<std::mutex> guard(incomingLock_);
        accepting_ = false;
    } else {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        epoll_ctl(epoll.get(), EPOLL_CTL_ADD, stopEvent().fd(), &ev);
        ev.data.ptr = &wake_;
        epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake_.fd(), &ev);
    }
    std::array<epoll_event, kEventBatch> events;
    int64_t lastBudgetCheck = nowMs();
    while (epoll.valid() && !shouldStop()) {
        int n = epoll_wait(epoll.get(), events.data(), kEventBatch, kBudgetCheckMs);
        if (n < 0 && errno != EINTR) break;
        if (shouldStop()) break;
        int64_t now = nowMs();
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == nullptr || tag == &wake_) continue;
            auto* s = static_cast<Stream*>(tag);
            if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                // The listener hung up; seen at once, even while no chunk arrives.
                endStream(*s);
                continue;
            }
            if (!s->blocked) continue;
            // A wait that ends in writability costs nothing; only whole steps without count.
            s->waitedMs += (now - s->blockedSince) / kSocketWaitStepMs * kSocketWaitStepMs;
            s->blocked = false;
            pump(*s, now);
        }
        wake_.reset();
        std::vector<std::unique_ptr<Stream>> arrived;
        {
            std::lock_guard<std::mutex> guard(incomingLock_);
            arrived.swap(incoming_);
        }
        for (auto& s : arrived) {
            // Edge-triggered: a TCP socket reports room only after a send found it full, and
            // the hang-up of the listener once.
            epoll_event ev{};
            ev.events = EPOLLOUT | EPOLLRDHUP | EPOLLET;
            ev.data.ptr = s.get();
            if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, s->socket.get(), &ev) != 0) {
                endStream(*s);
                continue;
            }
            RingGroup& group = groupFor(*s->ring);
            pump(*s, now);
            group.streams.push_back(std::move(s));
        }
        for (auto& group : groups_) {
            uint64_t count = group->ring->chunkCount();
            if (count == group->seen) continue;
            group->seen = count;
            for (auto& s : group->streams) pump(*s, now);
        }
        if (now - lastBudgetCheck >= kBudgetCheckMs) {
            lastBudgetCheck = now;
            for (auto& group : groups_) {
                for (auto& s : group->streams) {
                    if (s->blocked && s->waitedMs + (now - s->blockedSince) >= budgetMs_) {
                        endStream(*s);
                    }
                }
            }
        }
        for (auto& group : groups_) {
            auto& v = group->streams;
            v.erase(std::remove_if(v.begin(), v.end(), [](const auto& s) { return s->ended; }),
                    v.end());
        }
    }
    {
        std::lock_guard<std::mutex> guard(incomingLock_);
        accepting_ = false;
        for (auto& s : incoming_) endStream(*s);
        incoming_.clear();
    }
    for (auto& group : groups_) {
        for (auto& s : group->streams) endStream(*s);
        group->watcher->stop(kStopLimitMs);
    }
    groups_.clear();
}

}  // namespace aircaster
