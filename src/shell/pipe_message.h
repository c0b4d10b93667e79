#pragma once
// The messages between the service and the desktop processes attached to it: a 16-byte
// little-endian header, then `length` bytes of payload.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "live/station_status.h"

namespace aircaster {

constexpr uint16_t kPipeMagic = 0x1234;
constexpr size_t kPipeHeaderBytes = 16;
// Set in a message's type: no payload follows, whatever its length says.
constexpr uint16_t kNoPayloadFlag = 0x8000;
// Longest payload taken; a longer one ends the connection. A payload's memory is taken as its
// bytes arrive.
constexpr uint32_t kMaxPayloadBytes = 1u << 20;

enum PipeMessageType : uint16_t {
    kRestartRequest = 1,  // desktop -> service; value 1
    kSyncRequest = 2,     // desktop -> service; answered at once with kSyncReply
    kHistoryRequest =
        3,  // desktop -> service; the recent log lines, then kSyncReply (value: how many)
    kStatusRequest = 4,  // desktop -> service; answered with kStatusReply
    kNotification = 17,  // service -> desktop; value the code, payload optional
    kSyncReply = 18,     // service -> desktop; extra the request's
    kLogLine = 19,       // service -> desktop; value the error flag, payload the two texts
    kStatusReply = 20,   // service -> desktop; extra the request's, payload the figures
};

struct PipeHeader {
    uint16_t magic = kPipeMagic;
    uint16_t type = 0;
    uint32_t value = 0;
    uint32_t length = 0;
    uint32_t extra = 0;
};

std::array<uint8_t, kPipeHeaderBytes> encodeHeader(const PipeHeader& header);
PipeHeader decodeHeader(std::span<const uint8_t, kPipeHeaderBytes> bytes);

// A whole log line: header {magic, 19, flag, length, length of the time text + 1}, the time
// text and its zero, the message and its zero.
std::vector<uint8_t> encodeLogLine(std::string_view timeText, std::string_view message, bool error);
// A whole notification: header {magic, 17, code, length, length}, then the bytes.
std::vector<uint8_t> encodeNotification(uint32_t code, std::span<const uint8_t> bytes);

// The most streams and the longest name (in bytes) a status reply carries; a longer name is
// cut, more streams are left out.
constexpr size_t kMaxStatusStreams = 16;
constexpr size_t kMaxStatusNameBytes = 1024;
// A whole status reply: header {magic, 20, 0, length, extra}, then the uptime and the
// recordings (8 bytes each), the number of streams (4), and for each its source, encoder (0
// low, 1 high) and kbps (4 bytes each), its listeners, peak, total, bytes sent and restarts
// (8 bytes each), its name's length (4) and the name.
std::vector<uint8_t> encodeStatusReply(uint32_t extra, const StationStatus& status);
// The receiver's reading of a status reply's payload; nothing when it is not one whole reply
// within the limits above.
std::optional<StationStatus> decodeStatusReply(std::span<const uint8_t> payload);

struct LogLineText {
    std::string_view timeText;
    std::string_view message;
    bool error = false;
};
// The receiver's reading of a log line. The split point is the header's extra, kept inside the
// payload (at least 1, at most length - 1); zeros are put before it and at the end, so both
// texts end inside the payload. Nothing for a payload shorter than 2 bytes.
std::optional<LogLineText> decodeLogLine(const PipeHeader& header, std::span<uint8_t> payload);

// Cuts a stream of bytes into messages, whatever pieces they arrive in.
class PipeMessageReader {
public:
    enum class Result {
        More,     // every byte given was taken; the message is not complete yet
        Message,  // a message is complete: header() and payload() until the next take
        Failed,   // wrong magic, or a payload too long: the connection ends
    };

    // Takes bytes from the front of `input` until a message is complete or the input is used.
    Result take(std::span<const uint8_t>& input);
    // The complete message's header, its type without kNoPayloadFlag.
    const PipeHeader& header() const { return header_; }
    std::span<uint8_t> payload() { return {payload_.data(), payloadSize_}; }
    // True between a complete header and the end of its payload.
    bool inPayload() const { return headerFilled_ == kPipeHeaderBytes && payloadSize_ < want_; }
    // Headers taken so far: a new value while inPayload() means a new payload has begun.
    uint64_t headersTaken() const { return headersTaken_; }
    // The memory held for payloads.
    size_t payloadCapacity() const { return payload_.capacity(); }

private:
    std::array<uint8_t, kPipeHeaderBytes> headerBytes_{};
    size_t headerFilled_ = 0;
    PipeHeader header_;
    std::vector<uint8_t> payload_;
    size_t payloadSize_ = 0;
    size_t want_ = 0;
    uint64_t headersTaken_ = 0;
    bool complete_ = false;
};

}  // namespace aircaster
