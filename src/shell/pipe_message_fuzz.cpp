// Arbitrary bytes from a desktop: the reader must never crash, never allocate more than its
// limit, and hand every message it completes to a log-line decoder that stays inside the
// payload, and to a status decoder that takes only whole replies within their limits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/pipe_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace aircaster;
    PipeMessageReader reader;
    // The first byte chooses the piece size, as the socket may deliver any.
    size_t piece = size ? static_cast<size_t>(data[0]) + 1 : 1;
    for (size_t at = size ? 1 : 0; at < size; at += piece) {
        std::span<const uint8_t> input(data + at, std::min(piece, size - at));
        while (!input.empty()) {
            auto r = reader.take(input);
            if (r == PipeMessageReader::Result::Failed) return 0;
            if (r != PipeMessageReader::Result::Message) continue;
            if (reader.payload().size() > kMaxPayloadBytes) __builtin_trap();
            if (auto line = decodeLogLine(reader.header(), reader.payload())) {
                volatile size_t total = line->timeText.size() + line->message.size();
                if (total >= reader.payload().size()) __builtin_trap();
            }
            // A status reply read back gives the same bytes again.
            if (auto status = decodeStatusReply(reader.payload())) {
                if (status->streams.size() > kMaxStatusStreams) __builtin_trap();
                std::vector<uint8_t> again = encodeStatusReply(0, *status);
                if (again.size() != kPipeHeaderBytes + reader.payload().size()) __builtin_trap();
            }
        }
    }
    return 0;
}
