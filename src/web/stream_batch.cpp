#include "web/stream_batch.h"

// Part of the stream hub's loop, the one deliberate exception to the rule that only platform/
// calls Linux (see stream_hub.cpp): its send goes to the socket directly.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace aircaster {

StreamBatch::StreamBatch() : buffer_(new uint8_t[kMaxBytes]) {}

void StreamBatch::add(int64_t next, const uint8_t* data, size_t size, bool ends) {
    bytes_ += size;
    parts_[partCount_++] =
        Part{next, data, static_cast<uint32_t>(size), static_cast<uint32_t>(bytes_), ends};
    if (size > 0) ++filled_;
}

void StreamBatch::gather(const LiveListener& listener, ChunkMirror& mirror) {
    partCount_ = filled_ = bytes_ = 0;
    lapped_ = false;
    if (listener.tailSize > 0) add(listener.next, listener.tail.get(), listener.tailSize);
    auto count = static_cast<int64_t>(mirror.ring().chunkCount());
    int64_t c = listener.next;
    for (; c < count && partCount_ < kMaxParts; ++c) {
        std::span<const uint8_t> bytes;
        if (!mirror.chunk(c, bytes)) {
            lapped_ = true;
            break;
        }
        add(c + 1, bytes.data(), bytes.size());
    }
    complete_ = c == count;
}

void StreamBatch::gather(const LiveListener& listener, ChunkMirror& mirror,
                         const IcyPosition& position, const IcyAnnouncement& title) {
    partCount_ = filled_ = bytes_ = 0;
    lapped_ = false;
    IcyPosition at = position;
    if (listener.tailSize > 0) {
        add(listener.next, listener.tail.get(), listener.tailSize);
        positions_[partCount_ - 1] = at;
    }
    const auto* emptyBlock = reinterpret_cast<const uint8_t*>(kIcyEmptyBlock.data());
    const auto* titleBlock = reinterpret_cast<const uint8_t*>(title.block.data());
    auto count = static_cast<int64_t>(mirror.ring().chunkCount());
    int64_t c = listener.next;
    // Each chunk may add two pieces and a block.
    for (; c < count && partCount_ + 3 <= kMaxParts &&
           bytes_ + ChunkRing::kChunkBytes + kMaxIcyBlockBytes <= kMaxBytes;
         ++c) {
        std::span<const uint8_t> bytes;
        if (!mirror.chunk(c, bytes)) {
            lapped_ = true;
            break;
        }
        // A chunk is shorter than the interval, so it reaches at most one block.
        if (bytes.size() >= at.untilBlock) {
            add(c, bytes.data(), at.untilBlock, false);
            if (at.announced == title.version) {
                add(c, emptyBlock, kIcyEmptyBlock.size(), false);
            } else {
                add(c, titleBlock, title.block.size(), false);
                at.announced = title.version;
            }
            bytes = bytes.subspan(at.untilBlock);
            at.untilBlock = kIcyMetaInterval;
        }
        add(c + 1, bytes.data(), bytes.size());
        at.untilBlock = static_cast<uint16_t>(at.untilBlock - bytes.size());
        positions_[partCount_ - 1] = at;
    }
    complete_ = c == count;
}

long StreamBatch::send(int fd) {
    const uint8_t* data = nullptr;
    if (filled_ == 1) {
        for (size_t i = 0; data == nullptr; ++i) {
            if (parts_[i].size > 0) data = parts_[i].data;
        }
    } else {
        for (size_t i = 0; i < partCount_; ++i) {
            std::memcpy(buffer_.get() + parts_[i].end - parts_[i].size, parts_[i].data,
                        parts_[i].size);
        }
        data = buffer_.get();
    }
    for (;;) {
        ssize_t n = ::send(fd, data, bytes_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool StreamBatch::take(LiveListener& listener, size_t sent, IcyPosition* position) const {
    bool passed = false;
    size_t chunkBegin = 0;  // where the chunk of the part at hand starts in the batch
    for (size_t i = 0; i < partCount_; ++i) {
        const Part& part = parts_[i];
        if (sent >= part.end) {
            // Whole: a tail part comes first, so the tail is done with.
            if (listener.tailSize > 0 && part.data == listener.tail.get()) {
                listener.tail.reset();
                listener.tailSize = 0;
            }
            if (part.ends) {
                listener.next = part.next;
                if (position != nullptr) *position = positions_[i];
                chunkBegin = part.end;
                passed = true;
            }
            continue;
        }
        if (sent > chunkBegin) {
            // The socket took part of this chunk: the rest of it, to the end of its last
            // piece, becomes the tail.
            size_t last = i;
            while (!parts_[last].ends) ++last;
            size_t rest = parts_[last].end - sent;
            auto tail = std::make_unique_for_overwrite<uint8_t[]>(rest);
            size_t from = sent - (part.end - part.size);
            uint8_t* into = tail.get();
            for (size_t k = i; k <= last; ++k) {
                const size_t n = parts_[k].size - from;
                if (n > 0) std::memcpy(into, parts_[k].data + from, n);  // empty: maybe no data
                into += n;
                from = 0;
            }
            listener.tail = std::move(tail);
            listener.tailSize = static_cast<uint16_t>(rest);
            listener.next = parts_[last].next;
            if (position != nullptr) *position = positions_[last];
        }
        break;
    }
    if (passed) listener.waitedMs = 0;
    return sent == bytes_;
}

}  // namespace aircaster
