/*
 * Keeps a listening socket open on the configured port and hands each accepted connection to
 * onAccept. The run loop opens the socket, reports how that went, accepts until a stop or a
 * failure, closes the socket and waits before the next try. A stop request also ends the retry
 * wait and the pause after running out of descriptors.
 */
#include "web/tcp_listener.h"

#include <cerrno>

#include "core/activity_log.h"
#include "platform/fd_io.h"
#include "platform/tcp_socket.h"

namespace aircaster {

void TcpListener::setListenObserver(std::function<void(const ListenReport&)> observer) {
    std::lock_guard<std::mutex> guard(observerLock_);
    observer_ = std::move(observer);
}

void TcpListener::report(const ListenReport& outcome, bool first) {
    bool changed = outcome.listening != lastReport_.listening ||
                   outcome.error != lastReport_.error || outcome.port != lastReport_.port;
    lastReport_ = outcome;
    // lastReport_ outlives a stop and restart, so `first` is what lets an unchanged outcome
    // through after a new start.
    if (!first && !changed) return;
    std::lock_guard<std::mutex> guard(observerLock_);
    // Runs under the lock, so an observer must not call setListenObserver: the mutex is not
    // recursive.
    if (observer_) observer_(outcome);
}

UniqueFd TcpListener::openListeningSocket() const {
    return listenTcp(port(), kBacklog);
}

void TcpListener::run() {
    bool first = true;
    while (!shouldStop()) {
        UniqueFd listenSocket = openListeningSocket();
        report({port(), listenSocket.valid(), listenSocket.valid() ? 0 : errno}, first);
        first = false;
        if (listenSocket.valid()) {
            listening_.store(true, std::memory_order_release);
            acceptLoop(listenSocket.get());
            listening_.store(false, std::memory_order_release);
        }
        // Closed before the wait, so the port is not held while nobody accepts on it.
        listenSocket.reset();
        if (shouldStop()) break;
        if (waitForObjectOrStop(stopEvent(), kRetryWaitMs) != WaitResult::TimedOut) break;
    }
}

void TcpListener::acceptLoop(int listenSocket) {
    // One log line for each stretch without descriptors; it ends once every waiting
    // connection has been taken.
    bool exhausted = false;
    while (!shouldStop()) {
        WaitResult r = waitForObjectOrStop(listenSocket, kFdReadable, kAcceptWaitMs);
        if (r == WaitResult::TimedOut) {
            exhausted = false;
            continue;
        }
        if (r != WaitResult::Ready) return;
        AcceptFailure failure = AcceptFailure::None;
        UniqueFd accepted = acceptTcp(listenSocket, failure);
        if (accepted.valid()) {
            onAccept(accepted);
            continue;
        }
        if (failure == AcceptFailure::NoneWaiting) exhausted = false;
        if (failure == AcceptFailure::NoneWaiting || failure == AcceptFailure::Passing) continue;
        if (failure != AcceptFailure::Exhausted) return;
        if (!exhausted) {
            logMessage("Web server out of descriptors: new connections wait", true);
            exhausted = true;
        }
        // The waiting connection keeps the socket readable, so without this pause the loop would
        // spin.
        if (waitForObjectOrStop(stopEvent(), kOutOfDescriptorsPauseMs) != WaitResult::TimedOut)
            return;
    }
}

}  // namespace aircaster
