#include "shell/pipe_message.h"

#include <algorithm>
#include <cstring>

namespace aircaster {

namespace {

// The payload buffer a reader keeps between messages; a larger one is freed.
constexpr size_t kKeptPayloadBytes = 64 * 1024;

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::vector<uint8_t> withHeader(const PipeHeader& header, size_t payloadBytes) {
    std::vector<uint8_t> out(kPipeHeaderBytes + payloadBytes);
    auto bytes = encodeHeader(header);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

}  // namespace

std::array<uint8_t, kPipeHeaderBytes> encodeHeader(const PipeHeader& h) {
    std::array<uint8_t, kPipeHeaderBytes> out{};
    put16(&out[0], h.magic);
    put16(&out[2], h.type);
    put32(&out[4], h.value);
    put32(&out[8], h.length);
    put32(&out[12], h.extra);
    return out;
}

PipeHeader decodeHeader(std::span<const uint8_t, kPipeHeaderBytes> b) {
    PipeHeader h;
    h.magic = get16(&b[0]);
    h.type = get16(&b[2]);
    h.value = get32(&b[4]);
    h.length = get32(&b[8]);
    h.extra = get32(&b[12]);
    return h;
}

std::vector<uint8_t> encodeLogLine(std::string_view timeText, std::string_view message,
                                   bool error) {
    uint32_t split = static_cast<uint32_t>(timeText.size() + 1);
    uint32_t length = split + static_cast<uint32_t>(message.size() + 1);
    std::vector<uint8_t> out =
        withHeader({kPipeMagic, kLogLine, error ? 1u : 0u, length, split}, length);
    uint8_t* p = out.data() + kPipeHeaderBytes;
    std::memcpy(p, timeText.data(), timeText.size());
    p[timeText.size()] = 0;
    std::memcpy(p + split, message.data(), message.size());
    p[length - 1] = 0;
    return out;
}

std::vector<uint8_t> encodeNotification(uint32_t code, std::span<const uint8_t> bytes) {
    uint32_t length = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> out =
        withHeader({kPipeMagic, kNotification, code, length, length}, length);
    if (!bytes.empty()) std::memcpy(out.data() + kPipeHeaderBytes, bytes.data(), bytes.size());
    return out;
}

std::optional<LogLineText> decodeLogLine(const PipeHeader& header, std::span<uint8_t> payload) {
    size_t length = payload.size();
    if (length < 2) return std::nullopt;
    size_t split = header.extra;
    if (split == 0) split = 1;
    if (split >= length) split = length - 1;
    payload[split - 1] = 0;
    payload[length - 1] = 0;
    const char* text = reinterpret_cast<const char*>(payload.data());
    LogLineText line;
    line.timeText = std::string_view(text, strnlen(text, split - 1));
    line.message = std::string_view(text + split, strnlen(text + split, length - 1 - split));
    line.error = (header.value & 0xFF) != 0;
    return line;
}

PipeMessageReader::Result PipeMessageReader::take(std::span<const uint8_t>& input) {
    if (complete_) {
        // The previous message has been handled: start the next.
        complete_ = false;
        headerFilled_ = 0;
        payloadSize_ = 0;
        want_ = 0;
    }
    if (headerFilled_ < kPipeHeaderBytes) {
        size_t n = std::min(input.size(), kPipeHeaderBytes - headerFilled_);
        std::memcpy(headerBytes_.data() + headerFilled_, input.data(), n);
        headerFilled_ += n;
        input = input.subspan(n);
        if (headerFilled_ < kPipeHeaderBytes) return Result::More;
        header_ = decodeHeader(headerBytes_);
        if (header_.magic != kPipeMagic) return Result::Failed;
        bool noPayload = (header_.type & kNoPayloadFlag) != 0;
        header_.type = static_cast<uint16_t>(header_.type & ~kNoPayloadFlag);
        want_ = noPayload ? 0 : header_.length;
        if (want_ > kMaxPayloadBytes) return Result::Failed;
        ++headersTaken_;
        // The payload grows with the bytes that arrive, never to the size a header claims; a
        // large buffer of an earlier message is given back first.
        if (payload_.capacity() > kKeptPayloadBytes) std::vector<uint8_t>().swap(payload_);
        payload_.clear();
    }
    size_t n = std::min(input.size(), want_ - payloadSize_);
    if (n) payload_.insert(payload_.end(), input.begin(), input.begin() + static_cast<long>(n));
    payloadSize_ += n;
    input = input.subspan(n);
    if (payloadSize_ < want_) return Result::More;
    complete_ = true;
    return Result::Message;
}

}  // namespace aircaster
