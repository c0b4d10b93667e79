#include "web/stream_batch.h"

// Part of the stream hub's loop, the one deliberate exception to the rule that only platform/
// calls Linux (see stream_hub.cpp): its send goes to the socket directly.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace aircaster {

StreamBatch::StreamBatch() : buffer_(new uint8_t[kMaxBytes]) {}

void StreamBatch::add(int64_t next, const uint8_t* data, size_t size) {
    bytes_ += size;
    parts_[partCount_++] = Part{next, data, size, bytes_};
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

bool StreamBatch::take(LiveListener& listener, size_t sent) const {
    bool passed = false;
    for (size_t i = 0; i < partCount_; ++i) {
        const Part& part = parts_[i];
        if (sent >= part.end) {
            // Whole: a tail part comes first, so the tail is done with.
            if (listener.tailSize > 0 && part.data == listener.tail.get()) {
                listener.tail.reset();
                listener.tailSize = 0;
            }
            listener.next = part.next;
            passed = true;
            continue;
        }
        size_t begin = part.end - part.size;
        if (sent > begin) {
            size_t rest = part.end - sent;
            auto tail = std::make_unique_for_overwrite<uint8_t[]>(rest);
            std::memcpy(tail.get(), part.data + (sent - begin), rest);
            listener.tail = std::move(tail);
            listener.tailSize = static_cast<uint16_t>(rest);
            listener.next = part.next;
        }
        break;
    }
    if (passed) listener.waitedMs = 0;
    return sent == bytes_;
}

}  // namespace aircaster
