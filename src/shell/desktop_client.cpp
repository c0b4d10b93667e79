#include "shell/desktop_client.h"

#include "live/station_status.h"
#include "platform/fd_io.h"
#include "platform/stream_socket.h"
#include "shell/pipe_message.h"
#include "shell/pipe_server.h"

namespace aircaster {

namespace {

constexpr size_t kReceiveBytes = 4096;

int msUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    return left < 0 ? 0 : static_cast<int>(left) + 1;
}

}  // namespace

DesktopClient::DesktopClient(PipeServer& server, UniqueFd connection)
    : server_(server), connection_(std::move(connection)) {}

void DesktopClient::queue(std::span<const uint8_t> bytes) {
    // What waits goes first; the broadcasts drive the sending too, so a client thread that is
    // busy (restarting the engine) does not make its own desktop look stalled.
    flush();
    if (broken_) return;
    if (outboxSent_ == outbox_.size()) {
        long sent = sendSome(connection_.get(), bytes.data(), bytes.size());
        if (sent < 0) {
            broken_ = true;
            wake_.set();
            return;
        }
        size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
        if (done == bytes.size()) return;
        bytes = bytes.subspan(done);
        stalledSince_ = Clock::now();
        wake_.set();  // the thread now watches the socket for room
    } else if (outbox_.size() - outboxSent_ + bytes.size() > kOutboxLimitBytes) {
        broken_ = true;
        wake_.set();
        return;
    }
    outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
}

bool DesktopClient::stalled() const {
    return outboxSent_ < outbox_.size() &&
           Clock::now() - stalledSince_ >= std::chrono::milliseconds(kWriteLimitMs);
}

void DesktopClient::flush() {
    while (!broken_ && outboxSent_ < outbox_.size()) {
        long sent =
            sendSome(connection_.get(), outbox_.data() + outboxSent_, outbox_.size() - outboxSent_);
        if (sent <= 0) {
            if (sent < 0) broken_ = true;
            return;  // or the desktop takes nothing now
        }
        outboxSent_ += static_cast<size_t>(sent);
        // The limit counts from the last time the desktop took anything.
        stalledSince_ = Clock::now();
    }
    if (outboxSent_ == outbox_.size()) {
        outbox_.clear();
        outboxSent_ = 0;
    }
}

void DesktopClient::restartIfAsked() {
    if (!restartAsked_) return;
    restartAsked_ = false;
    if (stopEvent().isSet()) return;  // a stop goes first
    server_.restart();
}

void DesktopClient::handle(PipeMessageReader& reader) {
    const PipeHeader& h = reader.header();
    if (h.type == kRestartRequest) {
        // Carried out once the requests that have arrived are read, so a queue of restarts
        // becomes one.
        if (h.value == 1) restartAsked_ = true;
        return;
    }
    if (h.type != kSyncRequest && h.type != kHistoryRequest && h.type != kStatusRequest) return;
    // The reply means that every request before it has been carried out.
    restartIfAsked();
    if (h.type == kStatusRequest) {
        // Gathered before the lock: it reads the recordings folder.
        std::vector<uint8_t> reply = encodeStatusReply(h.extra, collectStationStatus());
        std::lock_guard<std::mutex> guard(server_.clientsLock_);
        queue(reply);
        return;
    }
    std::lock_guard<std::mutex> guard(server_.clientsLock_);
    // The reply to a history request counts the lines sent, which come straight before it:
    // the desktop can tell them from the lines written after it attached.
    uint32_t count = 0;
    if (h.type == kHistoryRequest)
        count = static_cast<uint32_t>(server_.queueHistory(*this, attachedAt_));
    queue(encodeHeader({kPipeMagic, kSyncReply, count, 0, h.extra}));
}

bool DesktopClient::receive(PipeMessageReader& reader) {
    uint8_t buffer[kReceiveBytes];
    for (;;) {
        // A stop goes before whatever the desktop has queued.
        if (stopEvent().isSet()) return false;
        long got = receiveSome(connection_.get(), buffer, sizeof buffer);
        bool ended = got == 0 || got == kSocketFailed;
        if (got <= 0) {
            // Everything that has arrived is read: now the restart it asked for, also when
            // the desktop has gone meanwhile.
            restartIfAsked();
            return !ended;
        }
        std::span<const uint8_t> input(buffer, static_cast<size_t>(got));
        while (!input.empty()) {
            auto r = reader.take(input);
            if (r == PipeMessageReader::Result::Failed) {
                restartIfAsked();
                return false;
            }
            if (r == PipeMessageReader::Result::Message) handle(reader);
        }
    }
}

void DesktopClient::run() {
    server_.attach(this);
    PipeMessageReader reader;
    // One limit for the whole of each payload, from the end of its header.
    Clock::time_point payloadSince{};
    uint64_t payloadHeader = 0;
    for (;;) {
        bool sending;
        Clock::time_point stalledSince;
        {
            std::lock_guard<std::mutex> guard(server_.clientsLock_);
            if (broken_) break;
            sending = outboxSent_ < outbox_.size();
            stalledSince = stalledSince_;
        }
        int timeout = -1;
        if (sending) timeout = msUntil(stalledSince + std::chrono::milliseconds(kWriteLimitMs));
        if (reader.inPayload()) {
            int payloadLeft = msUntil(payloadSince + std::chrono::milliseconds(kPayloadLimitMs));
            if (timeout < 0 || payloadLeft < timeout) timeout = payloadLeft;
        }
        FdWatch fds[3] = {
            {connection_.get(), static_cast<short>(kFdReadable | (sending ? kFdWritable : 0))},
            {wake_.fd(), kFdReadable},
            {stopEvent().fd(), kFdReadable},
        };
        if (waitForFds(fds, timeout) < 0) break;
        if (fds[2].ready) break;
        if (fds[1].ready) wake_.reset();
        {
            std::lock_guard<std::mutex> guard(server_.clientsLock_);
            flush();
            // Broken, or the desktop has taken nothing for a second.
            if (broken_ || stalled()) break;
        }
        if (fds[0].readable) {
            if (!receive(reader)) break;
            if (reader.inPayload() && reader.headersTaken() != payloadHeader) {
                payloadHeader = reader.headersTaken();
                payloadSince = Clock::now();
            }
        }
        if (reader.inPayload() &&
            Clock::now() - payloadSince >= std::chrono::milliseconds(kPayloadLimitMs)) {
            break;  // a payload has not come whole within ten seconds
        }
    }
    server_.detach(this);
    connection_.reset();
}

}  // namespace aircaster
