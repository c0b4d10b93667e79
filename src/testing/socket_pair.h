#pragma once
// Connected sockets for a test to play both ends of a connection, and the blocking reads and
// writes of the side a test plays.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace aircaster::testing {

// Two connected local stream sockets, both non-blocking; invalid when none could be made.
struct SocketPair {
    UniqueFd a, b;
    SocketPair();
};

// Writes all of `text` to a socket, waiting while it is full (at most limitMs in all); false
// when the peer went or time ran out.
bool writeAll(int fd, std::string_view text, int limitMs = 5000);

// Reads until the peer closes or shuts down its sending side, or limitMs passes.
std::string readToEnd(int fd, int limitMs = 5000);

// Reads until `count` bytes came, the peer closed, or limitMs passed.
std::string readSome(int fd, size_t count, int limitMs = 5000);

// Asks for a send buffer of `bytes` on a socket.
void setSendBuffer(int fd, int bytes);

// Asks for a receive buffer of `bytes` on a socket, so that a peer that sends much soon finds
// it full.
void setReceiveBuffer(int fd, int bytes);

// Shrinks a socket's send buffer and fills it, so that the next send would block.
void fillSendBuffer(int fd);

// Shuts down the sending side of a socket: the peer reads its end.
void shutDownSending(int fd);

// The user id of the process at the other end of a connected local socket (as the kernel
// recorded it when the connection was made); none when it cannot be told.
std::optional<uint32_t> peerUserId(int fd);

// Descriptors open in this process.
int openDescriptorCount();

}  // namespace aircaster::testing
