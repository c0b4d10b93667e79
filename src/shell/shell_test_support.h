#pragma once
// Helpers of the shell's tests: a raw client of the service's socket that speaks the messages
// byte by byte, and a log display that keeps what it is shown.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/activity_log.h"
#include "platform/fd_io.h"
#include "platform/local_socket.h"
#include "platform/stream_socket.h"
#include "shell/pipe_message.h"

namespace aircaster::testing {

class RawClient {
public:
    explicit RawClient(const std::string& path) : socket_(connectLocalSocket(path)) {}
    bool valid() const { return socket_.valid(); }

    bool send(const std::vector<uint8_t>& bytes) {
        FdLimits limits;
        limits.socket = true;
        return writeAll(fd_, std::span<const uint8_t>(bytes), limits) == FdResult::Done;
    }
    bool sendHeader(uint16_t type, uint32_t value, uint32_t length, uint32_t extra,
                    uint16_t magic = kPipeMagic) {
        auto h = encodeHeader({magic, type, value, length, extra});
        return send(std::vector<uint8_t>(h.begin(), h.end()));
    }
    // Exactly `count` bytes within `limitMs`; fewer when the service closed or time ran out.
    std::vector<uint8_t> read(size_t count, int limitMs = 5000) {
        std::vector<uint8_t> out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (out.size() < count) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || waitReadable(fd_, left) != FdResult::Done) break;
            uint8_t buffer[4096];
            long n = receiveSome(fd_, buffer, std::min(sizeof buffer, count - out.size()));
            if (n == 0) {
                closed_ = true;
                break;
            }
            if (n > 0) out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }
    // One whole message (header, payload of types 17 and 19); false on end or time-out.
    bool readMessage(PipeHeader& header, std::vector<uint8_t>& payload, int limitMs = 5000) {
        auto h = read(kPipeHeaderBytes, limitMs);
        if (h.size() != kPipeHeaderBytes) return false;
        header =
            decodeHeader(std::span<const uint8_t, kPipeHeaderBytes>(h.data(), kPipeHeaderBytes));
        size_t length = header.type == kLogLine || header.type == kNotification ? header.length : 0;
        payload = read(length, limitMs);
        return payload.size() == length;
    }
    // True when the service ends the connection within `limitMs` (what it sent is skipped).
    bool waitForEnd(int limitMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!closed_ && std::chrono::steady_clock::now() < deadline) read(1 << 20, 50);
        return closed_;
    }

private:
    UniqueFd socket_;
    int fd_ = socket_.get();
    bool closed_ = false;
};

struct ShownEntry {
    std::string time, message;
    bool error;
};

class RecordingLogView : public LogDisplay {
public:
    void showLogEntry(std::string_view time, std::string_view message, bool error) override {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back({std::string(time), std::string(message), error});
        changed_.notify_all();
    }
    std::vector<ShownEntry> entries() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }
    bool waitFor(size_t count, int limitMs = 5000) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(limitMs),
                                 [&] { return entries_.size() >= count; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<ShownEntry> entries_;
};

}  // namespace aircaster::testing
