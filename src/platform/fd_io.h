#pragma once
// Whole reads and writes on descriptors (pipes, local sockets, files). Each call survives
// signals, waits for a non-blocking descriptor when it is full or empty, and gives up at a
// stop event or when its time limit has passed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace aircaster {

class Event;

// How a read, a write or a wait ended. On Failed, errno says why.
enum class FdResult : uint8_t {
    Done,      // all of it (a wait: the descriptor is ready)
    Ended,     // a read met the end of the file or a closed writer first
    Stopped,   // the stop event was signalled while waiting
    TimedOut,  // the time limit passed while waiting
    Failed,    // the descriptor reported an error
};

inline constexpr int kStandardInputFd = 0;
inline constexpr int kStandardErrorFd = 2;
// No time limit.
inline constexpr int kNoFdLimit = -1;

// What a wait for a descriptor waits for (the poll events).
enum FdEvents : short { kFdReadable = 0x001, kFdWritable = 0x004 };

// What may end a call early. The limit counts from the start of the call over all its waits;
// a negative one never comes. A blocking descriptor never waits in poll, so only its own
// blocking holds it up.
struct FdLimits {
    const Event* stop = nullptr;
    int limitMs = kNoFdLimit;
    // A pipe whose reader has gone raises SIGPIPE: held back on this thread for the write (a
    // pending one is taken back), so the write fails with EPIPE instead of ending the process.
    bool holdPipeSignal = false;
    // writeAll on a socket: each piece goes by send(), which never blocks (a full socket is
    // waited for in poll) and raises no SIGPIPE (a peer that has gone fails the write).
    bool socket = false;
    // writeAll: the most handed to one call; 0 for all that is left.
    size_t pieceBytes = 0;
    // writeAll, when more than 0: the limit counts only waits that found no room. Each wait
    // lasts at most this long, and only one that runs out costs the limit its length, so a
    // reader that keeps taking bytes is never cut off however long it takes.
    int idleStepMs = 0;
};

// Makes reads and writes of `fd` return at once instead of waiting; false with errno.
bool setNonBlocking(int fd);

// Writes all of `data`. A write that takes nothing fails with EIO.
FdResult writeAll(int fd, std::span<const uint8_t> data, const FdLimits& limits = {});
FdResult writeAll(int fd, std::string_view data, const FdLimits& limits = {});

// Reads what is there, at most buffer.size() bytes, waiting when nothing is: Done with
// `got` > 0, or Ended at the end.
FdResult readSome(int fd, std::span<uint8_t> buffer, size_t& got, const FdLimits& limits = {});
// Fills all of `buffer`; Ended when the end comes first (what came is lost).
FdResult readExact(int fd, std::span<uint8_t> buffer, const FdLimits& limits = {});
// Appends everything up to the end to `out`: Done at the end.
FdResult readToEnd(int fd, std::string& out, const FdLimits& limits = {});

// Fills all of `buffer` from the file's `offset` on, without moving its position; Ended when
// the file ends first.
FdResult readAt(int fd, uint64_t offset, std::span<uint8_t> buffer);

// Waits until `fd` can be read or written without waiting. An error or a hang-up counts as
// ready, so the caller's next read or write sees it. Done, Stopped, TimedOut, or Failed.
FdResult waitReadable(int fd, int limitMs, const Event* stop = nullptr);
FdResult waitWritable(int fd, int limitMs, const Event* stop = nullptr);
// The same wait for `fd` to be readable, stopped by any descriptor `stopFd` that becomes
// readable (an eventfd, a pipe); a negative one is left out.
FdResult waitReadableOrStop(int fd, int stopFd, int limitMs);

// One descriptor of a wait for several: what it is watched for, and after the wait whether it
// was ready at all and whether it was readable (an error or a hang-up counts as readable).
struct FdWatch {
    int fd = -1;
    short events = kFdReadable;
    bool ready = false;
    bool readable = false;
};
// Waits until any of `watches` (at most eight) is ready: the number that are, 0 when the time
// ran out, -1 when the wait failed.
int waitForFds(std::span<FdWatch> watches, int timeoutMs);

}  // namespace aircaster
