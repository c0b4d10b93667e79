/*
 * Turns the messages of the service pipe into bytes and back. A message is a header of
 * little-endian numbers, followed by a payload unless it has none. The encoders for log lines,
 * notifications and status replies build the whole message in one buffer. On the receiving end
 * PipeMessageReader gathers header and payload from input that may come in pieces, and
 * decodeLogLine or decodeStatusReply then takes the payload apart. Lengths found in the input are
 * held against a limit or the bytes at hand before they are used.
 */
#include "shell/pipe_message.h"

#include <algorithm>
#include <cstring>

namespace aircaster {

namespace {

// The payload buffer a reader keeps between messages; a larger one is freed.
constexpr size_t kKeptPayloadBytes = 64 * 1024;

// Shifting makes the result independent of the machine's byte order: 0x1234 is written as 34 12.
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

// Each byte is widened before its shift; left as a promoted int, a top byte of 0x80 or more would
// not fit after a shift by 24.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The payload bytes start as zeros behind the header, for the caller to fill.
std::vector<uint8_t> withHeader(const PipeHeader& header, size_t payloadBytes) {
    std::vector<uint8_t> out(kPipeHeaderBytes + payloadBytes);
    auto bytes = encodeHeader(header);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads little-endian numbers and byte runs from a payload; once a read goes past its end,
// every later read fails too.
class PayloadCursor {
public:
    explicit PayloadCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Compares n with what is left instead of adding it to used_, where a huge n could overflow;
    // used_ never exceeds the size, so the subtraction cannot wrap. With 10 bytes and 8 used,
    // take(4) finds 2 left and fails without moving on.
    bool take(size_t n, const uint8_t*& at) {
        if (failed_ || bytes_.size() - used_ < n) {
            failed_ = true;
            return false;
        }
        at = bytes_.data() + used_;
        used_ += n;
        return true;
    }
    // Gives 0 past the end, so a caller can read several fields in a row and ask about failure
    // once afterwards.
    uint32_t u32() {
        const uint8_t* p = nullptr;
        return take(4, p) ? get32(p) : 0;
    }
    uint64_t u64() {
        const uint8_t* p = nullptr;
        if (!take(8, p)) return 0;
        return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
    }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    // Also false when bytes are left over, so a payload longer than its fields is refused.
    bool complete() const { return !failed_ && used_ == bytes_.size(); }
    bool failed() const { return failed_; }

private:
    std::span<const uint8_t> bytes_;
    size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace

// The payload is 20 bytes for uptime, recordings and stream count, then 56 bytes and the name for
// each stream: one stream with a 5-byte name makes 81. The order and widths must match
// decodeStatusReply, which reads the same fields back.
std::vector<uint8_t> encodeStatusReply(uint32_t extra, const StationStatus& status) {
    std::vector<uint8_t> payload;
    put64(payload, static_cast<uint64_t>(status.uptimeSeconds));
    put64(payload, static_cast<uint64_t>(status.recordings));
    // Streams and names are cut to the limits that the decoder enforces, so a long list still
    // gives a reply it accepts.
    const size_t count = std::min(status.streams.size(), kMaxStatusStreams);
    put32(payload, static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const StreamStatus& s = status.streams[i];
        // A negative number survives the trip: -1 travels as FF FF FF FF, and the decoder's cast
        // back to int makes it -1 again.
        put32(payload, static_cast<uint32_t>(s.source));
        put32(payload, s.high ? 1u : 0u);
        put32(payload, static_cast<uint32_t>(s.kbps));
        put64(payload, static_cast<uint64_t>(s.listeners));
        put64(payload, static_cast<uint64_t>(s.peak));
        put64(payload, static_cast<uint64_t>(s.total));
        put64(payload, s.bytesSent);
        put64(payload, static_cast<uint64_t>(s.restarts));
        const size_t nameBytes = std::min(s.name.size(), kMaxStatusNameBytes);
        put32(payload, static_cast<uint32_t>(nameBytes));
        payload.insert(payload.end(), s.name.begin(),
                       s.name.begin() + static_cast<std::ptrdiff_t>(nameBytes));
    }
    const auto length = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> out = withHeader({kPipeMagic, kStatusReply, 0, length, extra}, length);
    std::memcpy(out.data() + kPipeHeaderBytes, payload.data(), payload.size());
    return out;
}

std::optional<StationStatus> decodeStatusReply(std::span<const uint8_t> payload) {
    PayloadCursor in(payload);
    StationStatus status;
    status.uptimeSeconds = in.i64();
    status.recordings = in.i64();
    const uint32_t count = in.u32();
    if (in.failed() || count > kMaxStatusStreams) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        StreamStatus s;
        s.source = static_cast<int>(in.u32());
        s.high = in.u32() != 0;
        s.kbps = static_cast<int>(in.u32());
        s.listeners = in.i64();
        s.peak = in.i64();
        s.total = in.i64();
        s.bytesSent = in.u64();
        s.restarts = in.i64();
        const uint32_t nameBytes = in.u32();
        const uint8_t* name = nullptr;
        // Also catches a number cut short earlier in this stream: the cursor stays failed,
        // nameBytes reads as 0, and even a take of 0 bytes then fails.
        if (nameBytes > kMaxStatusNameBytes || !in.take(nameBytes, name)) return std::nullopt;
        s.name.assign(reinterpret_cast<const char*>(name), nameBytes);
        status.streams.push_back(std::move(s));
    }
    if (!in.complete()) return std::nullopt;
    return status;
}

// Fields go one by one to fixed offsets, so neither the struct's padding nor the machine's byte
// order reaches the other end. decodeHeader reads the same offsets.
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

// Both texts share one payload, each closed by a zero, and the header's extra field tells where
// the message begins. For "12:00:00" and "hello", split is 8 + 1 = 9 and length 9 + 5 + 1 = 15,
// with the zeros at bytes 8 and 14.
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
    // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(out.data() + kPipeHeaderBytes, bytes.data(), bytes.size());
    return out;
}

// Forces the header's split into 1 to length - 1, so that both texts lie inside the payload. With
// 15 bytes, a split of 0 becomes 1 and gives an empty time; one of 99 becomes 14 and gives an
// empty message.
std::optional<LogLineText> decodeLogLine(const PipeHeader& header, std::span<uint8_t> payload) {
    size_t length = payload.size();
    if (length < 2) return std::nullopt;
    size_t split = header.extra;
    if (split == 0) split = 1;
    if (split >= length) split = length - 1;
    // Overwrites whatever the sender put at the two ends, so this changes the caller's buffer.
    payload[split - 1] = 0;
    payload[length - 1] = 0;
    const char* text = reinterpret_cast<const char*>(payload.data());
    LogLineText line;
    line.timeText = std::string_view(text, strnlen(text, split - 1));
    line.message = std::string_view(text + split, strnlen(text + split, length - 1 - split));
    // Only the low byte counts: a value of 1 marks an error, 0x100 does not.
    line.error = (header.value & 0xFF) != 0;
    return line;
}

// Takes bytes from the front of `input` and leaves there what follows the current message, so a
// caller repeats the call as long as it gets Message. More means that the input is used up and the
// state is kept for the next piece. After Failed, the place where another message would begin is
// unknown.
PipeMessageReader::Result PipeMessageReader::take(std::span<const uint8_t>& input) {
    // The reset waits until this call, so that the finished header and payload stay in place after
    // Message was returned.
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
        // With the flag set no payload bytes follow, whatever the length field says, so none are
        // awaited.
        want_ = noPayload ? 0 : header_.length;
        if (want_ > kMaxPayloadBytes) return Result::Failed;
        ++headersTaken_;
        // The payload grows with the bytes that arrive, never to the size a header claims; a
        // large buffer of an earlier message is given back first.
        if (payload_.capacity() > kKeptPayloadBytes) std::vector<uint8_t>().swap(payload_);
        payload_.clear();
    }
    // Capped at what this message still lacks: with 15 wanted, 10 stored and 8 arriving, 5 are
    // taken and 3 stay for the next message.
    size_t n = std::min(input.size(), want_ - payloadSize_);
    if (n) payload_.insert(payload_.end(), input.begin(), input.begin() + static_cast<long>(n));
    payloadSize_ += n;
    input = input.subspan(n);
    // A message without a payload passes here at once, in the call that completes its header.
    if (payloadSize_ < want_) return Result::More;
    complete_ = true;
    return Result::Message;
}

}  // namespace aircaster
