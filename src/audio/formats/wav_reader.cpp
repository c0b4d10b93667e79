/*
 * Opens a RIFF WAVE file by walking its chunks in order: the RIFF header, then fmt, then data. The
 * single file handle carries the read position from step to step, so each step must leave it at a
 * chunk boundary. The open handle finally moves into the stream that decodes the samples, and
 * failures come back as error streams.
 */
#include "audio/formats/wav_reader.h"

#include <array>
#include <cstring>
#include <vector>

#include "audio/error_stream.h"
#include "audio/formats/codec_stream.h"
#include "audio/formats/file_bytes.h"
#include "audio/formats/pcm_file_reader.h"
#include "audio/formats/wave_format.h"
#include "platform/shared_file.h"

namespace aircaster {

namespace {

constexpr size_t kRiffHeaderBytes = 12;
constexpr uint32_t kMinFmtBytes = 16;
constexpr uint32_t kMaxFmtBytes = 8192;
constexpr int kMaxWavChannels = 255;

bool skip(SharedFile& file, int64_t bytes) {
    return file.seek(bytes, SeekFrom::Current) >= 0;
}

// Finds the RIFF WAVE header, stepping over other top-level chunks before it.
bool findRiffWave(SharedFile& file) {
    std::array<uint8_t, kRiffHeaderBytes> h{};
    for (;;) {
        if (!readFully(file, h.data(), h.size())) return false;
        if (std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WAVE", 4) == 0)
            return true;
        // A chunk header and the first 4 bytes of its body.
        int64_t n = static_cast<int32_t>(le32(h.data() + 4));
        n = (n + 1) & ~int64_t{1};
        // After rounding to even, the smallest size accepted is 6, so the skip of n - 4 goes
        // forward. A size of 10 skips 6 bytes.
        if (n == 4 || n < 3) return false;
        if (!skip(file, n - 4)) return false;
    }
}

}  // namespace

StreamRef openWav(const std::string& path) {
    SharedFile file =
        SharedFile::open(path, kAccessRead, kShareRead | kShareWrite, FileCreation::OpenExisting);
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    if (!findRiffWave(file)) return makeErrorStream(StreamError::Corrupt);

    uint32_t size = 0;
    if (!findChunk(file, "fmt ", ByteOrder::Little, size))
        return makeErrorStream(StreamError::Corrupt);
    // Bounds the size the file declares before it becomes an allocation.
    if (size < kMinFmtBytes || size > kMaxFmtBytes) return makeErrorStream(StreamError::Corrupt);
    std::vector<uint8_t> body(size);
    if (!readFully(file, body.data(), body.size())) return makeErrorStream(StreamError::Corrupt);
    // An odd-sized chunk is followed by a pad byte, as every other chunk is.
    if ((size & 1) != 0 && !skip(file, 1)) return makeErrorStream(StreamError::Corrupt);
    const WaveFormat format = WaveFormat::parse(body.data(), body.size());

    uint32_t dataSize = 0;
    if (!findChunk(file, "data", ByteOrder::Little, dataSize))
        return makeErrorStream(StreamError::Corrupt);
    // The narrowing casts below rely on these limits: 255 channels just fit a uint8_t.
    if (format.channels < 1 || format.channels > kMaxWavChannels || format.sampleRate < 1 ||
        format.sampleRate > kMaxWavSampleRate)
        return makeErrorStream(StreamError::Corrupt);

    // Sample width rounds up to whole bytes: 12 bits are read as 2 bytes.
    if (format.formatTag == kWaveFormatPcm && format.bitsPerSample <= 16) {
        const bool eightBit = format.bitsPerSample <= 8;
        return StreamRef(new PcmFileReader(std::move(file), static_cast<int32_t>(format.sampleRate),
                                           static_cast<uint8_t>(format.channels), eightBit ? 1 : 2,
                                           eightBit ? decodePcm8Unsigned : decodePcm16Le, dataSize,
                                           kPeak16));
    }
    // Every other format (compressed, float, deeper PCM, extensible) goes through a codec.
    return StreamRef(new CodecStream(format, std::move(file), dataSize));
}

}  // namespace aircaster
