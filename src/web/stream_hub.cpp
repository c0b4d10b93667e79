#include "web/stream_hub.h"

// The one deliberate exception to the rule that only platform/ calls Linux: this loop, the hot
// path of every live listener, works on its sockets with epoll directly, so that a published
// chunk costs one pass over its listeners and no extra copy or wake-up. Its wakes (the stop,
// new streams, the rings' publishes) are platform descriptors that it polls beside them.
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>

#include "core/activity_log.h"
#include "core/settings.h"
#include "web/chunk_mirror.h"
#include "web/icy_metadata.h"
#include "web/socket_io.h"

namespace aircaster {

namespace {

constexpr int kEventBatch = 1024;
// Event tags: a listener's is its group and place; these two cannot be one.
constexpr uint64_t kStopTag = ~uint64_t{0};
constexpr uint64_t kWakeTag = ~uint64_t{0} - 1;
constexpr uint64_t kRingTag = ~uint64_t{0} - 2;

// How often a group with metadata reads its source's title.
constexpr int32_t kTitleReadMs = 1000;

uint64_t listenerTag(uint32_t group, size_t place) {
    return uint64_t{group} << 32 | place;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ends a socket's stream with a FIN before it is closed.
void closeStream(UniqueFd& socket) {
    ::shutdown(socket.get(), SHUT_WR);
    socket.reset();
}

}  // namespace

struct StreamHub::Arrival {
    UniqueFd socket;
    const ChunkRing* ring;
    int64_t start;  // the chunk the listener starts at, fixed at the hand-over
    std::string title;
    int intervalMs;
    int metadataSource;
};

// The listeners of one ring in one MP3 format with one send interval and one title, who all
// asked for metadata of one source or all did not.
struct StreamHub::Group {
    Group(uint32_t i, const Arrival& a)
        : index(i),
          mirror(*a.ring),
          intervalMs(a.intervalMs),
          title(a.title),
          format(a.ring->format()),
          metadataSource(a.metadataSource) {}

    uint32_t index;  // in groups_
    ChunkMirror mirror;
    int intervalMs;
    std::string title;
    uint32_t format;  // the ring's format when the group was made
    int metadataSource;
    std::vector<LiveListener> listeners;
    // With metadata: each listener's place in it (beside `listeners`), and the title now.
    std::vector<IcyPosition> positions;
    std::string metadataTitle;
    IcyAnnouncement announcement;
    int32_t titleReadAt = 0;           // the loop's clock
    std::vector<uint32_t> freePlaces;  // of ended listeners, taken first
    int members = 0;                   // listeners being served
    uint64_t seen = 0;                 // the ring's count at the last pass (interval 0)
    int32_t nextPass = 0;              // the loop's clock (interval above 0)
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

bool StreamHub::addStream(UniqueFd socket, const ChunkRing& ring, const std::string& title,
                          int intervalMs, int metadataSource) {
    {
        std::lock_guard<std::mutex> guard(incomingLock_);
        if (accepting_) {
            int interval = std::clamp(intervalMs, 0, kMaxSendIntervalMs);
            incoming_.push_back(Arrival{std::move(socket), &ring, ring.readerStart(), title,
                                        interval, std::max(metadataSource, 0)});
            streamCount_.fetch_add(1, std::memory_order_relaxed);
            ring.figures().joined();
            wake_.set();
            return true;
        }
    }
    logFormatted("Streaming %s stopped", title.c_str());
    return false;
}

int32_t StreamHub::clock() const {
    return static_cast<int32_t>(steadyMs() - startedAt_);
}

StreamHub::Group& StreamHub::groupFor(const Arrival& arrival) {
    const ChunkRing& ring = *arrival.ring;
    for (auto& g : groups_) {
        if (&g->mirror.ring() == &ring && g->intervalMs == arrival.intervalMs &&
            g->title == arrival.title && g->metadataSource == arrival.metadataSource &&
            g->format == ring.format()) {
            return *g;
        }
    }
    auto index = static_cast<uint32_t>(groups_.size());
    auto group = std::make_unique<Group>(index, arrival);
    group->seen = ring.chunkCount();
    group->nextPass = now_ + arrival.intervalMs;
    if (group->metadataSource != 0) readTitle(*group, true);
    if (arrival.intervalMs == 0) watch(ring);
    groups_.push_back(std::move(group));
    return *groups_.back();
}

void StreamHub::readTitle(Group& group, bool now) {
    if (!now && now_ - group.titleReadAt < kTitleReadMs) return;
    group.titleReadAt = now_;
    std::string title = icyTitle(liveSourceTitle(group.metadataSource));
    if (title == group.metadataTitle && !group.announcement.block.empty()) return;
    group.metadataTitle = std::move(title);
    group.announcement.block = icyMetadataBlock(group.metadataTitle);
    if (!now) ++group.announcement.version;
}

void StreamHub::watch(const ChunkRing& ring) {
    if (std::find(watched_.begin(), watched_.end(), &ring) != watched_.end()) return;
    // Armed before this round's look at the groups' counts, so a chunk published from now on
    // wakes the loop.
    ring.addWake(ringWake_);
    ringWake_.arm();
    watched_.push_back(&ring);
}

void StreamHub::admit(Arrival& arrival) {
    Group& group = groupFor(arrival);
    size_t place = group.listeners.size();
    if (group.freePlaces.empty()) {
        group.listeners.emplace_back();
        if (group.metadataSource != 0) group.positions.emplace_back();
    } else {
        place = group.freePlaces.back();
        group.freePlaces.pop_back();
        if (group.metadataSource != 0) group.positions[place] = IcyPosition{};
    }
    LiveListener& listener = group.listeners[place];
    listener.socket = std::move(arrival.socket);
    ++group.members;
    // A format change since the hand-over: the listener starts at the new format.
    listener.next = std::max(arrival.start, arrival.ring->formatStart());
    // Edge-triggered: a TCP socket reports room only after a send found it full, and the
    // hang-up of the listener once.
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = listenerTag(group.index, place);
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, listener.socket.get(), &ev) != 0) {
        end(group, listener);
        return;
    }
    // The backlog goes out at once, whatever the interval.
    if (group.metadataSource != 0) readTitle(group);
    pump(group, listener);
}

void StreamHub::pump(Group& group, LiveListener& listener) {
    // Never a chunk of a newer format to a listener of the old one.
    if (group.format != group.mirror.ring().format()) {
        end(group, listener);
        return;
    }
    IcyPosition* position = nullptr;
    if (group.metadataSource != 0)
        position = &group.positions[static_cast<size_t>(&listener - group.listeners.data())];
    for (;;) {
        if (position == nullptr) {
            batch_.gather(listener, group.mirror);
        } else {
            batch_.gather(listener, group.mirror, *position, group.announcement);
        }
        if (batch_.bytes() > 0) {
            long sent = batch_.send(listener.socket.get());
            if (sent < 0) {
                end(group, listener);
                return;
            }
            group.mirror.ring().figures().sent(static_cast<uint64_t>(sent));
            if (!batch_.take(listener, static_cast<size_t>(sent), position)) {
                // Its edge-triggered registration reports when the socket has room again.
                listener.blocked = true;
                listener.blockedSince = now_;
                ++blockedCount_;
                return;
            }
        } else {
            batch_.take(listener, 0, position);  // passes chunks that hold nothing
        }
        if (batch_.lapped()) {
            listener.next = group.mirror.ring().readerStart();
        } else if (batch_.complete()) {
            return;
        }
    }
}

void StreamHub::pass(Group& group) {
    if (group.metadataSource != 0) readTitle(group);
    auto count = static_cast<int64_t>(group.mirror.ring().chunkCount());
    for (auto& listener : group.listeners) {
        if (listener.socket.valid() && !listener.blocked && listener.pending(count)) {
            pump(group, listener);
        }
    }
}

void StreamHub::checkBudgets() {
    if (blockedCount_ == 0) return;
    for (auto& group : groups_) {
        for (auto& listener : group->listeners) {
            if (listener.blocked &&
                listener.waitedMs + (now_ - listener.blockedSince) >= budgetMs_) {
                end(*group, listener);
            }
        }
    }
}

void StreamHub::end(Group& group, LiveListener& listener) {
    logFormatted("Streaming %s stopped", group.title.c_str());
    if (listener.blocked) --blockedCount_;
    // Removed by hand: a child being spawned may hold the socket a moment longer, and the
    // registration would outlive the close and report events for a place reused since.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, listener.socket.get(), nullptr);
    closeStream(listener.socket);
    listener = LiveListener{};
    group.freePlaces.push_back(static_cast<uint32_t>(&listener - group.listeners.data()));
    --group.members;
    streamCount_.fetch_sub(1, std::memory_order_relaxed);
    group.mirror.ring().figures().left();
}

void StreamHub::endAll() {
    {
        std::lock_guard<std::mutex> guard(incomingLock_);
        accepting_ = false;
        for (auto& arrival : incoming_) {
            logFormatted("Streaming %s stopped", arrival.title.c_str());
            closeStream(arrival.socket);
            streamCount_.fetch_sub(1, std::memory_order_relaxed);
            arrival.ring->figures().left();
        }
        incoming_.clear();
    }
    for (auto& group : groups_) {
        for (auto& listener : group->listeners) {
            if (listener.socket.valid()) end(*group, listener);
        }
    }
    groups_.clear();
    for (const ChunkRing* ring : watched_) ring->removeWake(ringWake_);
    watched_.clear();
    blockedCount_ = 0;
}

void StreamHub::run() {
    UniqueFd epoll(epoll_create1(EPOLL_CLOEXEC));
    epollFd_ = epoll.get();
    if (!epoll.valid()) {
        std::lock_guard<std::mutex> guard(incomingLock_);
        accepting_ = false;
    } else {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kStopTag;
        epoll_ctl(epoll.get(), EPOLL_CTL_ADD, stopEvent().fd(), &ev);
        ev.data.u64 = kWakeTag;
        epoll_ctl(epoll.get(), EPOLL_CTL_ADD, wake_.fd(), &ev);
        ev.data.u64 = kRingTag;
        epoll_ctl(epoll.get(), EPOLL_CTL_ADD, ringWake_.fd(), &ev);
    }
    startedAt_ = steadyMs();
    now_ = 0;
    int32_t nextBudgetCheck = kBudgetCheckMs;
    std::array<epoll_event, kEventBatch> events;
    std::vector<Arrival> arrived;
    while (epoll.valid() && !shouldStop()) {
        int32_t timeout = nextBudgetCheck - now_;
        for (const auto& g : groups_) {
            if (g->intervalMs > 0 && g->members > 0) {
                timeout = std::min(timeout, g->nextPass - now_);
            }
        }
        int n = epoll_wait(epoll.get(), events.data(), kEventBatch, std::max(timeout, 0));
        if (n < 0 && errno != EINTR) break;
        if (shouldStop()) break;
        now_ = clock();
        for (int i = 0; i < n; ++i) {
            uint64_t tag = events[i].data.u64;
            if (tag == kStopTag || tag == kWakeTag) continue;
            if (tag == kRingTag) {
                ringWake_.clear();
                continue;
            }
            Group& group = *groups_[tag >> 32];
            LiveListener& listener = group.listeners[tag & 0xFFFFFFFFu];
            if (!listener.socket.valid()) continue;  // ended earlier in this round
            if (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                // The listener hung up; seen at once, even while no chunk arrives.
                end(group, listener);
                continue;
            }
            if (!listener.blocked) continue;
            // A wait that ends in room costs nothing; only whole steps without count.
            listener.waitedMs +=
                (now_ - listener.blockedSince) / kSocketWaitStepMs * kSocketWaitStepMs;
            listener.blocked = false;
            --blockedCount_;
            pump(group, listener);
        }
        wake_.reset();
        // Before the groups' counts are looked at below: a chunk published after this gives
        // the wake, and the next wait returns at once.
        if (!watched_.empty()) ringWake_.arm();
        {
            std::lock_guard<std::mutex> guard(incomingLock_);
            arrived.swap(incoming_);
        }
        for (auto& arrival : arrived) admit(arrival);
        arrived.clear();
        for (auto& group : groups_) {
            if (group->members == 0) continue;
            if (group->format != group->mirror.ring().format()) {
                // The encoder restarted in another format: its listeners end as if the
                // stream had ended, and reconnect to the new one.
                for (auto& listener : group->listeners) {
                    if (listener.socket.valid()) end(*group, listener);
                }
                continue;
            }
            if (group->intervalMs == 0) {
                uint64_t count = group->mirror.ring().chunkCount();
                if (count == group->seen) continue;
                group->seen = count;
                pass(*group);
            } else if (now_ >= group->nextPass) {
                pass(*group);
                group->nextPass += group->intervalMs;
                if (group->nextPass <= now_) group->nextPass = now_ + group->intervalMs;
            }
        }
        if (now_ >= nextBudgetCheck) {
            checkBudgets();
            nextBudgetCheck = now_ + kBudgetCheckMs;
        }
    }
    endAll();
    epollFd_ = -1;
}

}  // namespace aircaster
