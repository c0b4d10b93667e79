/*
 * Checks the wire format of the desktop link without a socket: log lines and status replies are
 * encoded, decoded and compared, and byte streams are cut back into messages by PipeMessageReader.
 * The reader tests build a stream with append() and mostly feed it through readAll(), which hands
 * it over in pieces of a chosen size as a socket might. The expected bytes and sizes are written
 * out as literals, so a change to the layout shows up here even when encoder and decoder still
 * agree with each other.
 */
#include "shell/pipe_message.h"

#include <gtest/gtest.h>

#include <string>

namespace aircaster {
namespace {

// Copies by range, so zeros inside the view are kept.
std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(PipeMessage, ALogLineGoesOutAsItsHeaderAndBothTexts) {
    std::vector<uint8_t> line = encodeLogLine("12:00:01", "Starting web server", false);
    // The fixed-extent span needs exactly 16 bytes behind the pointer; an encoded message has at
    // least its header.
    auto header = decodeHeader(std::span<const uint8_t, 16>(line.data(), 16));
    EXPECT_EQ(header.magic, 0x1234);
    EXPECT_EQ(header.type, 19);
    EXPECT_EQ(header.value, 0u);
    // 8 + 1 for the time and its zero, 19 + 1 for the message and its zero: 29. The extra of 9 is
    // where the message starts.
    EXPECT_EQ(header.length, 29u);
    EXPECT_EQ(header.extra, 9u);
    std::vector<uint8_t> expected = {0x34, 0x12, 19, 0, 0, 0, 0, 0, 29, 0, 0, 0, 9, 0, 0, 0};
    // The length is given because a view made from the bare literal would stop at the first zero,
    // after 8 bytes.
    auto texts = bytes(std::string_view("12:00:01\0Starting web server\0", 29));
    expected.insert(expected.end(), texts.begin(), texts.end());
    EXPECT_EQ(line, expected);
    // Byte 4 is the low byte of the value, after two bytes each of magic and type.
    EXPECT_EQ(encodeLogLine("12:00:01", "", true)[4], 1);  // the error flag is the value
}

TEST(PipeMessage, TheReceiverKeepsBothTextsInsideThePayload) {
    struct Case {
        std::string payload;
        uint32_t extra, value;
        bool shown;
        const char* time;
        const char* message;
        bool error;
    };
    // Traced for "abcdef": with extra 99 the split becomes 5, so bytes 4 and 5 turn to zero,
    // leaving "abcd" and an empty message. Its value of 0x100 is not zero and still reads as no
    // error.
    const Case cases[] = {
        {std::string("12:00:01\0Starting\0", 18), 9, 0, true, "12:00:01", "Starting", false},
        {std::string("12:00:01\0\0", 10), 9, 1, true, "12:00:01", "", true},  // empty message
        {"abcdef", 0, 0, true, "", "bcde", false},       // split 0 is raised to 1
        {"abcdef", 99, 0x100, true, "abcd", "", false},  // beyond the end: lowered to length-1
        {"ab", 1, 0, true, "", "", false},               // the shortest shown
        {"a", 1, 0, false, "", "", false},               // length 1 is ignored
        {"", 0, 0, false, "", "", false},
    };
    for (const auto& c : cases) {
        // Decoding writes zeros into the payload and returns views of it, so each case gets its
        // own writable copy, which must outlive `line`.
        std::vector<uint8_t> payload = bytes(c.payload);
        PipeHeader h{kPipeMagic, kLogLine, c.value, static_cast<uint32_t>(payload.size()), c.extra};
        auto line = decodeLogLine(h, payload);
        ASSERT_EQ(line.has_value(), c.shown) << c.payload;
        if (!line) continue;
        EXPECT_EQ(line->timeText, c.time);
        EXPECT_EQ(line->message, c.message);
        EXPECT_EQ(line->error, c.error);
    }
}

// Feeds a stream in pieces of `piece` bytes; the messages' types and payload sizes, and
// whether the reader failed.
std::vector<std::pair<uint16_t, size_t>> readAll(const std::vector<uint8_t>& stream, size_t piece,
                                                 bool* failed) {
    // One reader serves all the pieces, since it carries a half-filled header or payload from one
    // take to the next.
    PipeMessageReader reader;
    std::vector<std::pair<uint16_t, size_t>> seen;
    *failed = false;
    for (size_t at = 0; at < stream.size() && !*failed; at += piece) {
        std::span<const uint8_t> input(stream.data() + at, std::min(piece, stream.size() - at));
        // A piece may hold several messages. take() moves the front of `input` past what it used,
        // and More means it used everything, so the loop ends.
        while (!input.empty()) {
            auto r = reader.take(input);
            if (r == PipeMessageReader::Result::Failed) {
                *failed = true;
                break;
            }
            if (r == PipeMessageReader::Result::Message) {
                // Recorded at once: the header and payload hold only until the next take.
                seen.emplace_back(reader.header().type, reader.payload().size());
            }
        }
    }
    return seen;
}

// Adds the header alone; a caller that declares a payload appends its bytes next.
void append(std::vector<uint8_t>& out, const PipeHeader& h) {
    auto b = encodeHeader(h);
    out.insert(out.end(), b.begin(), b.end());
}

TEST(PipeMessageReader, MessagesComeWholeWhateverPiecesTheBytesArriveIn) {
    std::vector<uint8_t> stream = encodeLogLine("09:08:07", "Streaming Live 1 (24 kpbs)", false);
    append(stream, {kPipeMagic, kRestartRequest, 1, 0, 1});
    append(stream, {kPipeMagic, 77, 0, 5, 0});  // an unknown type: read with its payload
    stream.insert(stream.end(), {1, 2, 3, 4, 5});
    // Bit 15: no payload whatever the length says; what follows is the next header.
    append(stream, {kPipeMagic, 0x8001, 1, 100, 2});
    append(stream, {kPipeMagic, kSyncRequest, 0, 0, 3});
    const std::vector<std::pair<uint16_t, size_t>> expected = {
        {kLogLine, 36}, {kRestartRequest, 0}, {77, 5}, {kRestartRequest, 0}, {kSyncRequest, 0}};
    // Pieces of 3 split headers unevenly, 16 is exactly a header, 17 runs one byte into what
    // follows, and the last size delivers all five messages in one input.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, stream.size()}) {
        bool failed;
        EXPECT_EQ(readAll(stream, piece, &failed), expected) << piece;
        EXPECT_FALSE(failed);
    }
}

TEST(PipeMessageReader, AWrongMagicOrAnOverlongPayloadEndsTheConnection) {
    struct Case {
        PipeHeader header;
        const char* what;
    };
    const Case cases[] = {
        {{0x4321, kSyncRequest, 0, 0, 0}, "wrong magic"},
        {{kPipeMagic, kNotification, 0, 0xFFFFFFFFu, 0}, "length 0xFFFFFFFF"},
        {{kPipeMagic, 5, 0, kMaxPayloadBytes + 1, 0}, "one byte over the limit"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> stream;
        append(stream, {kPipeMagic, kSyncRequest, 0, 0, 1});
        append(stream, c.header);
        bool failed;
        // Fed as one piece, so the failure comes from the same input that has just yielded a good
        // message.
        auto seen = readAll(stream, stream.size(), &failed);
        EXPECT_TRUE(failed) << c.what;
        EXPECT_EQ(seen.size(), 1u) << c.what;  // what came before is still handled
    }
    // The longest payload allowed is read; with bit 15 even a huge length is harmless.
    std::vector<uint8_t> stream;
    // Arrives as 7, 7 and 2 bytes, and is complete with the sixteenth.
    append(stream, {kPipeMagic, 0x8000 | kNotification, 0, 0xFFFFFFFFu, 0});
    bool failed;
    EXPECT_EQ(readAll(stream, 7, &failed).size(), 1u);
    EXPECT_FALSE(failed);
}

TEST(PipeMessage, APayloadTakesMemoryAsItArrivesNotAsItsHeaderClaims) {
    PipeMessageReader reader;
    auto header = encodeHeader({kPipeMagic, 5, 0, kMaxPayloadBytes, 0});
    std::vector<uint8_t> first(header.begin(), header.end());
    first.resize(first.size() + 100, 'x');
    std::span<const uint8_t> input(first);
    EXPECT_EQ(reader.take(input), PipeMessageReader::Result::More);
    EXPECT_TRUE(reader.inPayload());
    // 100 bytes of a declared mebibyte: the buffer holds about what came.
    EXPECT_LT(reader.payloadCapacity(), 4096u);
    std::vector<uint8_t> rest(kMaxPayloadBytes - 100, 'y');
    std::span<const uint8_t> more(rest);
    EXPECT_EQ(reader.take(more), PipeMessageReader::Result::Message);
    EXPECT_EQ(reader.payload().size(), kMaxPayloadBytes);
    // Bytes 99 and 100 lie on either side of the join between the two inputs.
    EXPECT_EQ(reader.payload()[99], 'x');
    EXPECT_EQ(reader.payload()[100], 'y');
    // The next message does not keep the large buffer.
    auto small = encodeHeader({kPipeMagic, 5, 0, 3, 0});
    std::vector<uint8_t> next(small.begin(), small.end());
    next.push_back('a');
    std::span<const uint8_t> nextInput(next);
    // Only one of the three declared bytes is there, so the message stays open while the capacity
    // is measured.
    EXPECT_EQ(reader.take(nextInput), PipeMessageReader::Result::More);
    EXPECT_LT(reader.payloadCapacity(), 4096u);
    EXPECT_EQ(reader.headersTaken(), 2u);
}

TEST(PipeMessage, AStatusReplyCarriesEveryFigureAndIsReadOnlyWhole) {
    StationStatus status;
    status.uptimeSeconds = 3723;
    status.recordings = 5;
    for (int i = 0; i < 3; ++i) {
        StreamStatus s;
        s.source = i + 1;
        s.high = i == 1;
        // The third name holds a zero, a byte that is not valid UTF-8, a quote and a newline; the
        // explicit 5 keeps the text from ending at its leading zero.
        s.name = i == 2 ? std::string("\0\xff\"x\n", 5) : "Live " + std::to_string(i);
        s.kbps = 24 + i;
        s.listeners = i;
        s.peak = 10 + i;
        s.total = 100 + i;
        // Above 32 bits, so a byte count cut to four bytes would not survive the round trip.
        s.bytesSent = (uint64_t{1} << 40) + static_cast<uint64_t>(i);
        s.restarts = 7 + i;
        status.streams.push_back(s);
    }
    std::vector<uint8_t> message = encodeStatusReply(42, status);
    PipeHeader h = decodeHeader(std::span<const uint8_t, 16>(message.data(), 16));
    EXPECT_EQ(h.type, kStatusReply);
    EXPECT_EQ(h.extra, 42u);
    // Fatal on a mismatch, because the span below trusts this length.
    ASSERT_EQ(h.length, message.size() - kPipeHeaderBytes);
    std::span<const uint8_t> payload(message.data() + kPipeHeaderBytes, h.length);
    auto back = decodeStatusReply(payload);
    ASSERT_TRUE(back);
    EXPECT_EQ(stationStatusJson(*back), stationStatusJson(status));
    EXPECT_EQ(back->streams[2].name, status.streams[2].name);

    // Cut anywhere, or with a byte too many, it is not a reply.
    for (size_t n = 0; n < payload.size(); ++n)
        EXPECT_FALSE(decodeStatusReply(payload.first(n))) << n;
    std::vector<uint8_t> longer(payload.begin(), payload.end());
    longer.push_back(0);
    EXPECT_FALSE(decodeStatusReply(longer));
    // A count or a name length past the limits is refused before anything is taken.
    std::vector<uint8_t> many(payload.begin(), payload.end());
    // The stream count starts at offset 16, behind 8 bytes of uptime and 8 of recordings.
    many[16] = static_cast<uint8_t>(kMaxStatusStreams + 1);
    EXPECT_FALSE(decodeStatusReply(many));
}

TEST(PipeMessage, AStatusReplyKeepsItsBoundsOnTheSendingSide) {
    StationStatus status;
    StreamStatus s;
    s.name = std::string(kMaxStatusNameBytes + 500, 'n');
    // 20 streams with names of 1524 bytes. Cut to the limits, the payload is 20 + 16 * (56 + 1024)
    // = 17300 bytes; uncut, the decoder would refuse it and `back` would be empty.
    status.streams.assign(kMaxStatusStreams + 4, s);
    std::vector<uint8_t> message = encodeStatusReply(1, status);
    auto back = decodeStatusReply(
        std::span<const uint8_t>(message.data() + kPipeHeaderBytes, message.size() - 16));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->streams.size(), kMaxStatusStreams);
    EXPECT_EQ(back->streams[0].name.size(), kMaxStatusNameBytes);
}

}  // namespace
}  // namespace aircaster
