#include "live/chunk_ring.h"

#include <algorithm>
#include <cstring>

namespace aircaster {

namespace {

// Copies a slot that the writer may be refilling at this very moment. The caller looks at the
// chunk count afterwards and throws away a copy that may be torn, so a torn chunk is never
// sent: this copy is the ring's one deliberate race. Kept out of line so that it has a name
// ThreadSanitizer can be told about (below).
__attribute__((noinline)) void copyChunkThatMayBeTorn(uint8_t* out, const uint8_t* slot, size_t n) {
    std::memcpy(out, slot, n);
}

// Chunks a ring holds: the newest 64 less the one whose slot the writer may be refilling.
constexpr int64_t kNewestHeld = static_cast<int64_t>(ChunkRing::kSlots) - 1;

// Slot of chunk number c: the first chunk of a ring goes to slot 1.
size_t slotOf(int64_t c) {
    return static_cast<size_t>(((c + 1) % 64 + 64) % 64);
}

}  // namespace

ChunkRing::ChunkRing() {
    for (auto& size : sizes_) size.store(0, std::memory_order_relaxed);
}

std::span<uint8_t> ChunkRing::nextSlot() {
    // Keeps the slot's new bytes from becoming visible before the count published last,
    // which tells a reader of the slot's previous chunk that it was overtaken.
    std::atomic_thread_fence(std::memory_order_release);
    size_t s = (writeIndex_.load(std::memory_order_relaxed) + 1) % kSlots;
    return std::span<uint8_t>(chunks_[s], kChunkBytes);
}

void ChunkRing::publish(size_t n) {
    uint8_t s = static_cast<uint8_t>((writeIndex_.load(std::memory_order_relaxed) + 1) % kSlots);
    sizes_[s].store(static_cast<uint16_t>(std::min(n, kChunkBytes)), std::memory_order_relaxed);
    uint64_t count = count_.load(std::memory_order_relaxed) + 1;
    count_.store(count, std::memory_order_release);
    writeIndex_.store(s, std::memory_order_release);
    giveWakes();
}

void ChunkRing::giveWakes() {
    // Pairs with the fence of a reader's arm, which it makes after adding its wake: either the
    // reader sees the new count, or this sees its wake (and PollWake::give its arm).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (wakeCount_.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::mutex> guard(wakesLock_);
    for (PollWake* wake : wakes_) wake->give();
}

void ChunkRing::addWake(PollWake& wake) const {
    std::lock_guard<std::mutex> guard(wakesLock_);
    wakes_.push_back(&wake);
    wakeCount_.store(wakes_.size(), std::memory_order_relaxed);
}

void ChunkRing::removeWake(PollWake& wake) const {
    std::lock_guard<std::mutex> guard(wakesLock_);
    std::erase(wakes_, &wake);
    wakeCount_.store(wakes_.size(), std::memory_order_relaxed);
}

void ChunkRing::putChunk(std::span<const uint8_t> bytes) {
    size_t n = std::min(bytes.size(), kChunkBytes);
    std::memcpy(nextSlot().data(), bytes.data(), n);
    publish(n);
}

uint8_t ChunkRing::newestIndex() const {
    return writeIndex_.load(std::memory_order_acquire);
}

uint64_t ChunkRing::chunkCount() const {
    return count_.load(std::memory_order_acquire);
}

int64_t ChunkRing::readerStart() const {
    return std::max(static_cast<int64_t>(chunkCount()) - int64_t{kReaderLag},
                    formatStart_.load(std::memory_order_acquire));
}

void ChunkRing::changeFormat() {
    formatStart_.store(static_cast<int64_t>(count_.load(std::memory_order_relaxed)),
                       std::memory_order_release);
    format_.fetch_add(1, std::memory_order_acq_rel);
    giveWakes();
}

bool ChunkRing::holds(int64_t number) const {
    int64_t count = static_cast<int64_t>(chunkCount());
    return number < count && count - number <= kNewestHeld;
}

int ChunkRing::copyChunk(int64_t number, std::span<uint8_t> out) const {
    if (!holds(number)) return -1;
    size_t slot = slotOf(number);
    size_t n = std::min<size_t>(sizes_[slot].load(std::memory_order_relaxed), out.size());
    copyChunkThatMayBeTorn(out.data(), chunks_[slot], n);
    // The copy is whole if the chunk that refills the slot had not begun: the writer starts
    // it only after publishing the count that makes `holds` false.
    std::atomic_thread_fence(std::memory_order_acquire);
    int64_t after = static_cast<int64_t>(count_.load(std::memory_order_relaxed));
    if (after - number > kNewestHeld) return -1;
    return static_cast<int>(n);
}

ChunkRing::Reader::Reader(const ChunkRing& ring) : ring_(ring), next_(ring.readerStart()) {}

bool ChunkRing::Reader::hasNext() const {
    return next_ < static_cast<int64_t>(ring_.chunkCount());
}

uint8_t ChunkRing::Reader::position() const {
    return static_cast<uint8_t>(slotOf(next_ - 1));
}

int ChunkRing::Reader::next(std::span<uint8_t> out) {
    while (hasNext()) {
        int n = ring_.copyChunk(next_, out);
        if (n >= 0) {
            ++next_;
            return n;
        }
        // Lapped: the chunk we wanted was already refilled.
        next_ = ring_.readerStart();
        ++laps_;
    }
    return -1;
}

ChunkWaiter::ChunkWaiter(const ChunkRing& ring) : ring_(ring), format_(ring.format()) {
    ring_.addWake(wake_);
}

ChunkWaiter::~ChunkWaiter() {
    ring_.removeWake(wake_);
}

WaitResult ChunkWaiter::wait(uint64_t seen, const Event& stop, int timeoutMs) {
    wake_.arm();
    if (ring_.chunkCount() != seen || ring_.format() != format_) return WaitResult::Ready;
    WaitResult result = waitForWakeOrStop(wake_, stop, timeoutMs);
    if (result == WaitResult::Ready) wake_.clear();
    return result;
}

}  // namespace aircaster

#if defined(__SANITIZE_THREAD__)
#define AIRCASTER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define AIRCASTER_THREAD_SANITIZER 1
#endif
#endif
#ifdef AIRCASTER_THREAD_SANITIZER
// ThreadSanitizer reads its suppressions from here in every program that uses a ring: the
// lapped reader's copy races with the writer by design (see copyChunkThatMayBeTorn); nothing
// else of the ring, and nothing else at all, is suppressed.
extern "C" const char* __tsan_default_suppressions() {
    return "race:copyChunkThatMayBeTorn\n";
}
#endif
