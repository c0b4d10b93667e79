// Arbitrary bytes as an ".mp3" file: opened, read to its end through the pump, sought and read
// again; and the same bytes cut into frames for the frame decoder with headers forced to be
// valid. Nothing may crash, read outside a buffer or loop without end, and no file may decode
// to more than its bytes hold as frames of the lowest bitrate, whatever its headers claim.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_pump.h"
#include "audio/fuzz_input.h"
#include "audio/mp3/mp3_decoder.h"
#include "audio/mp3/mp3_stream.h"

namespace {

constexpr int32_t kReadFrames = 4096;

// Output frames `bytes` can hold at the stream's rate: every frame of the lowest bitrate
// (32 kbit/s in MPEG-1, 8 kbit/s in MPEG-2 and 2.5), unpadded.
int64_t mostFrames(size_t bytes, int32_t rate) {
    const bool mpeg1 = rate >= 32000;
    const int64_t shortest = (mpeg1 ? 144 * 32 : 72 * 8) * 1000 / rate;
    return static_cast<int64_t>(bytes) / shortest * (mpeg1 ? 1152 : 576);
}

void readAll(aircaster::AudioStream& s, size_t bytes) {
    const aircaster::PumpResult r =
        aircaster::pumpStream(s, [](const int32_t*, int32_t) { return true; });
    if (r.frames > mostFrames(bytes, s.sampleRate())) {
        std::fprintf(stderr, "%lld frames out of %zu bytes at %d Hz\n",
                     static_cast<long long>(r.frames), bytes, s.sampleRate());
        std::abort();
    }
}

// A candidate header made from any word: sync, a version that is not reserved, Layer III, a
// usable bitrate and sample-rate index; the rest (mode, padding, CRC) as the input says.
uint32_t forceHeader(uint32_t w) {
    w |= 0xFFE00000u;
    if (((w >> 19) & 3) == 1) w ^= 1u << 20;
    w = (w & ~(3u << 17)) | (1u << 17);
    uint32_t bitrate = (w >> 12) & 15;
    if (bitrate == 0 || bitrate == 15) w = (w & ~(15u << 12)) | (9u << 12);
    if (((w >> 10) & 3) == 3) w &= ~(3u << 10);
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int32_t> buf(static_cast<size_t>(kReadFrames) * 2);

    aircaster::StreamRef s = aircaster::openMp3(aircaster::fuzz::inputFile(data, size));
    if (s->ok()) {
        readAll(*s, size);
        s->seek(s->length() / 2);
        s->read(buf.data(), kReadFrames);
        s->seek(-100);
        s->read(buf.data(), kReadFrames);
    }

    // Frame decoder: the input as a run of frames, each with its header forced to be valid.
    if (size >= 4) {
        const uint32_t first = forceHeader((uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) |
                                           (uint32_t{data[2]} << 8) | data[3]);
        const aircaster::mp3::Mp3FrameHeader h0 = aircaster::mp3::parseFrameHeader(first);
        aircaster::mp3::Mp3Decoder decoder(h0);
        size_t pos = 0;
        while (pos + 4 <= size) {
            uint32_t w = forceHeader((uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) |
                                     (uint32_t{data[pos + 2]} << 8) | data[pos + 3]);
            aircaster::mp3::Mp3FrameHeader h = aircaster::mp3::parseFrameHeader(w);
            pos += 4;
            size_t body = std::min(static_cast<size_t>(h.frameBytes - 4), size - pos);
            if (aircaster::mp3::sameStreamFormat(h, h0)) {
                std::vector<uint8_t> frame(data + pos, data + pos + body);
                decoder.decodeFrame(h, frame.data(), static_cast<int>(frame.size()), buf.data());
            }
            pos += body;
        }
    }
    return 0;
}
