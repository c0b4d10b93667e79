#include "shell/desktop_link.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/folders.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"
#include "platform/stream_socket.h"
#include "shell/pipe_message.h"
#include "shell/pipe_server.h"
#include "web/socket_io.h"

namespace aircaster {

namespace {

constexpr int kBusyPauseMs = 20;
constexpr size_t kReceiveBytes = 4096;

}  // namespace

std::string servicePipePath() {
    return joinPath(runtimeFolder(), kPipeName);
}

DesktopLink::DesktopLink(std::string path, LogDisplay* logView, LinkEvents* events)
    : path_(std::move(path)), logView_(logView), events_(events) {}

UniqueFd DesktopLink::connectToService(const std::string& path, LocalConnectError* why) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        LocalConnectError error;
        UniqueFd fd = connectLocalSocket(path, &error);
        if (why) *why = error;
        if (fd.valid()) {
            setLocalSocketBuffers(fd.get(), kPipeBufferBytes);
            return fd;
        }
        // Only a service whose backlog is full is waited for, up to the socket's default time.
        if (error != LocalConnectError::Busy ||
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kBusyWaitMs)) {
            return UniqueFd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyPauseMs));
    }
}

bool DesktopLink::attach(LocalConnectError* error) {
    UniqueFd fresh = connectToService(path_, error);
    if (!fresh.valid()) return false;
    std::lock_guard<std::mutex> guard(connectionLock_);
    connection_ = std::move(fresh);
    return true;
}

bool DesktopLink::connected() {
    std::lock_guard<std::mutex> guard(connectionLock_);
    return connection_.valid();
}

void DesktopLink::startReading() {
    start(kPriorityLowest);
}

void DesktopLink::detach() {
    stop(kStopLimitMs);
    std::lock_guard<std::mutex> guard(connectionLock_);
    connection_.reset();
}

uint32_t DesktopLink::sendRequest(uint16_t type, uint32_t value, bool history) {
    std::lock_guard<std::mutex> guard(connectionLock_);
    if (!connection_.valid()) return 0;
    uint32_t sequence = ++sequence_;
    if (sequence == 0) sequence = ++sequence_;  // 0 means none
    // Before the request goes out, so that the link thread holds back every line from here
    // to the reply.
    if (history) historySequence_.store(sequence);
    auto header = encodeHeader({kPipeMagic, type, value, 0, sequence});
    if (sendAll(*this, connection_.get(), header, kWriteLimitMs) == IoResult::Done) return sequence;
    // A write that does not go through drops the connection; the link thread sees it end.
    shutdownBoth(connection_.get());
    return 0;
}

bool DesktopLink::sendRestartRequest() {
    return sendRequest(kRestartRequest, 1) != 0;
}

bool DesktopLink::sendAndWaitForReply(uint16_t type, int timeoutMs) {
    replyEvent_.reset();
    if (!sendRequest(type, 0, type == kHistoryRequest)) return false;
    return waitForEvent(replyEvent_, timeoutMs) == EventWait::First;
}

bool DesktopLink::synchronise(int timeoutMs) {
    return sendAndWaitForReply(kSyncRequest, timeoutMs);
}

bool DesktopLink::sendHistoryRequest() {
    return sendRequest(kHistoryRequest, 0, true) != 0;
}

bool DesktopLink::requestHistory(int timeoutMs) {
    return sendAndWaitForReply(kHistoryRequest, timeoutMs);
}

std::optional<StationStatus> DesktopLink::requestStatus(int timeoutMs) {
    {
        std::lock_guard<std::mutex> guard(statusLock_);
        status_.reset();
    }
    if (!sendAndWaitForReply(kStatusRequest, timeoutMs)) return std::nullopt;
    std::lock_guard<std::mutex> guard(statusLock_);
    return status_;
}

void DesktopLink::takeLogLine(std::string_view time, std::string_view message, bool error) {
    if (historySequence_.load() != 0 && held_.size() < kHeldLinesLimit) {
        held_.push_back({std::string(time), std::string(message), error});
        return;
    }
    // Too many lines before the reply: the held ones first, then the rest as they come.
    if (!held_.empty()) showHeldLines(0);
    historySequence_.store(0);
    if (logView_) logView_->showLogEntry(time, message, error);
}

void DesktopLink::showHeldLines(size_t history) {
    // The service queues the history, then its reply, at once; the lines held before the
    // history were written after this desktop attached.
    history = std::min(history, held_.size());
    const size_t later = held_.size() - history;
    if (logView_) {
        for (size_t i = later; i < held_.size(); ++i)
            logView_->showLogEntry(held_[i].time, held_[i].message, held_[i].error);
        for (size_t i = 0; i < later; ++i)
            logView_->showLogEntry(held_[i].time, held_[i].message, held_[i].error);
    }
    held_.clear();
}

bool DesktopLink::readMessages() {
    bool received = false;
    PipeMessageReader reader;
    uint8_t buffer[kReceiveBytes];
    for (;;) {
        int limit = reader.inPayload() ? kPayloadLimitMs : -1;
        if (waitForObjectOrStop(readFd_, kFdReadable, limit) != WaitResult::Ready) return received;
        long got = receiveSome(readFd_, buffer, sizeof buffer);
        if (got == kSocketWouldBlock) continue;
        if (got <= 0) return received;
        std::span<const uint8_t> input(buffer, static_cast<size_t>(got));
        while (!input.empty()) {
            auto r = reader.take(input);
            if (r == PipeMessageReader::Result::Failed) return received;
            if (r != PipeMessageReader::Result::Message) continue;
            received = true;
            const PipeHeader& h = reader.header();
            if (h.type == kLogLine) {
                auto line = decodeLogLine(h, reader.payload());
                if (line) takeLogLine(line->timeText, line->message, line->error);
            } else if (h.type == kNotification) {
                if (events_) events_->notification(h.value, reader.payload(), h.extra);
            } else if (h.type == kStatusReply) {
                if (h.extra == sequence_.load()) {
                    {
                        std::lock_guard<std::mutex> guard(statusLock_);
                        status_ = decodeStatusReply(reader.payload());
                    }
                    replyEvent_.set();
                }
            } else if (h.type == kSyncReply) {
                // The history's reply counts its lines.
                if (h.extra == historySequence_.load()) {
                    showHeldLines(h.value);
                    historySequence_.store(0);
                }
                if (h.extra == sequence_.load()) {
                    replyValue_.store(h.value);
                    replyEvent_.set();
                }
            }
        }
    }
}

void DesktopLink::run() {
    {
        std::lock_guard<std::mutex> guard(connectionLock_);
        readFd_ = connection_.get();
    }
    bool renewed = false;
    while (readFd_ >= 0) {
        bool received = readMessages();
        // A history that will not be answered now: what came of it is shown as it came.
        showHeldLines(0);
        historySequence_.store(0);
        if (shouldStop()) return;
        // One new connection; without it the thread ends. A new connection that ends before
        // anything came over it counts as the same break, so a service that is going away
        // is not called again and again.
        UniqueFd fresh;
        if (!renewed || received) fresh = connectToService(path_);
        renewed = true;
        std::lock_guard<std::mutex> guard(connectionLock_);
        connection_ = std::move(fresh);
        readFd_ = connection_.get();
    }
    if (events_) events_->linkEnded();
}

}  // namespace aircaster
