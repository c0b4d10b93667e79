#pragma once
// What the stream loop keeps of one live listener: its socket, the number of the next chunk
// to send and the unsent tail of a chunk its socket would not take whole. The fields a send
// pass reads sit in 32 aligned bytes, so the pass touches one cache line per listener.
#include <cstdint>
#include <memory>

#include "platform/unique_fd.h"

namespace aircaster {

struct alignas(32) LiveListener {
    UniqueFd socket;           // invalid: the place is free
    uint16_t tailSize = 0;     // bytes in `tail`
    bool blocked = false;      // waiting for its socket to have room
    int64_t next = 0;          // number of the next chunk to send
    int32_t blockedSince = 0;  // the loop's clock, in ms
    int32_t waitedMs = 0;      // waits of the current chunk that ended without room
    std::unique_ptr<uint8_t[]> tail;

    bool pending(int64_t chunkCount) const { return tailSize > 0 || next < chunkCount; }
};

static_assert(sizeof(LiveListener) == 32);

}  // namespace aircaster
