/*
 * Walks an AIFF file from its FORM header to the COMM chunk for the format, then to the SSND chunk
 * for the samples. The open file is handed to a PcmFileReader at the first sample byte. Failures
 * come back as error streams: CannotOpen for the file itself, CodecMissing for samples wider than
 * 16 bits, and Corrupt for the other checks.
 */
#include "audio/formats/aiff_reader.h"

#include <array>
#include <cstring>

#include "audio/error_stream.h"
#include "audio/formats/file_bytes.h"
#include "audio/formats/pcm_file_reader.h"
#include "audio/formats/wav_reader.h"

namespace aircaster {

namespace {

constexpr size_t kFormHeaderBytes = 12;
constexpr uint32_t kCommBytes = 18;
constexpr uint32_t kSsndFieldBytes = 8;
constexpr int kMantissaShiftBase = 30;

}  // namespace

// The rate is stored as an 80-bit extended float, of which the exponent's low byte and the top 32
// mantissa bits suffice. For 44100 Hz they are 0x0E and 0xAC440000: the shift is 30 - 14 = 16 and
// the result 0xAC44.
uint32_t aiffSampleRate(uint16_t exponent, uint32_t mantissaTop) {
    const int shift = kMantissaShiftBase - (exponent & 0xFF);
    if (shift < 0 || shift > 32) return 0;  // too large, or below 1 Hz
    // Handled apart because the rounding below shifts by shift - 1.
    if (shift == 0) return mantissaTop;
    const uint64_t m = mantissaTop;
    // Rounded by the last bit shifted out.
    return static_cast<uint32_t>((m >> shift) + ((m >> (shift - 1)) & 1));
}

StreamRef openAiff(const std::string& path) {
    SharedFile file =
        SharedFile::open(path, kAccessRead, kShareRead | kShareWrite, FileCreation::OpenExisting);
    std::array<uint8_t, kFormHeaderBytes> form{};
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    if (!readFully(file, form.data(), form.size()) || std::memcmp(form.data(), "FORM", 4) != 0 ||
        std::memcmp(form.data() + 8, "AIFF", 4) != 0)
        return makeErrorStream(StreamError::Corrupt);

    uint32_t size = 0;
    if (!findChunk(file, "COMM", ByteOrder::Big, size))
        return makeErrorStream(StreamError::Corrupt);
    std::array<uint8_t, kCommBytes> comm{};
    const uint32_t wanted = std::min(size, kCommBytes);
    if (wanted < kCommBytes || !readFully(file, comm.data(), wanted))
        return makeErrorStream(StreamError::Corrupt);
    // Chunk bodies are padded to an even length, so a size of 19 leaves 20 - 18 = 2 bytes to skip
    // before the next chunk header.
    const int64_t rest = ((int64_t{size} + 1) & ~int64_t{1}) - wanted;
    if (rest > 0 && file.seek(rest, SeekFrom::Current) < 0)
        return makeErrorStream(StreamError::Corrupt);
    const auto channels = static_cast<uint8_t>(be16(comm.data()));
    const uint16_t bits = be16(comm.data() + 6);
    const uint32_t rate = aiffSampleRate(be16(comm.data() + 8), be32(comm.data() + 10));

    if (!findChunk(file, "SSND", ByteOrder::Big, size))
        return makeErrorStream(StreamError::Corrupt);
    std::array<uint8_t, kSsndFieldBytes> fields{};  // offset and block size, not used
    if (!readFully(file, fields.data(), fields.size()))
        return makeErrorStream(StreamError::Corrupt);
    // The chunk size includes the 8 bytes just read; a smaller size counts as no data rather than
    // wrapping around.
    const uint32_t dataSize = size < kSsndFieldBytes ? 0 : size - kSsndFieldBytes;

    if (bits > 16) return makeErrorStream(StreamError::CodecMissing);
    // Rates a WAV may not declare are refused here too (see openAu).
    if (rate < 1 || rate > kMaxWavSampleRate) return makeErrorStream(StreamError::Corrupt);
    const bool eightBit = bits <= 8;
    return StreamRef(
        new PcmFileReader(std::move(file), static_cast<int32_t>(rate), channels, eightBit ? 1 : 2,
                          eightBit ? decodePcm8Signed : decodePcm16Be, dataSize, kPeak16));
}

}  // namespace aircaster
