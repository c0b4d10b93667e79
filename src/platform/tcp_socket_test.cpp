/*
 * Runs both ends of a connection over the loopback address in one thread. This works because the
 * sockets do not block: the kernel completes the connection while it is queued, and the tests wait
 * with a limit before they go on.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/fd_io.h"

namespace aircaster {
namespace {

const Ipv4Address kLoopback = htonl(INADDR_LOOPBACK);
constexpr int kWaitMs = 10000;

// A connection to `port` of the loopback address, made whole (or invalid).
UniqueFd connectTo(uint16_t port, int& error) {
    bool pending = false;
    UniqueFd fd = startTcpConnect({kLoopback, port}, pending);
    // Takes errno straight after the failed call; a connection still pending gets its result from
    // connectionError below.
    error = fd.valid() ? 0 : errno;
    if (fd.valid() && pending) {
        EXPECT_EQ(waitWritable(fd.get(), kWaitMs), FdResult::Done);
        error = connectionError(fd.get());
    }
    if (error != 0) fd.reset();
    return fd;
}

TEST(TcpSocket, ListensConnectsAndAcceptsAndTellsThePort) {
    // Port 0 lets the kernel choose a free port, so the test cannot clash with one in use.
    UniqueFd listening = listenTcp(0, 5);
    ASSERT_TRUE(listening.valid());
    const std::optional<uint16_t> port = localPort(listening.get());
    ASSERT_TRUE(port);
    ASSERT_NE(*port, 0);

    AcceptFailure failure = AcceptFailure::None;
    EXPECT_FALSE(acceptTcp(listening.get(), failure).valid());
    EXPECT_EQ(failure, AcceptFailure::NoneWaiting);

    int error = -1;
    UniqueFd client = connectTo(*port, error);
    ASSERT_TRUE(client.valid()) << error;
    ASSERT_EQ(waitReadable(listening.get(), kWaitMs), FdResult::Done);
    UniqueFd served = acceptTcp(listening.get(), failure);
    ASSERT_TRUE(served.valid());
    EXPECT_EQ(failure, AcceptFailure::None);
    // An accepted socket shares the port of the listening one.
    EXPECT_EQ(localPort(served.get()), port);

    // The port is not taken over while a socket listens on it.
    UniqueFd second = listenTcp(*port, 5);
    EXPECT_FALSE(second.valid());
    // This also shows that errno survives the closing of the failed socket.
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST(TcpSocket, AConnectionToAPortNobodyListensOnFails) {
    uint16_t port = 0;
    {
        // The socket closes at the end of this block, which leaves a port number without a
        // listener.
        UniqueFd listening = listenTcp(0, 5);
        ASSERT_TRUE(listening.valid());
        port = localPort(listening.get()).value_or(0);
    }
    ASSERT_NE(port, 0);
    int error = 0;
    EXPECT_FALSE(connectTo(port, error).valid());
    EXPECT_EQ(error, ECONNREFUSED);
}

}  // namespace
}  // namespace aircaster
