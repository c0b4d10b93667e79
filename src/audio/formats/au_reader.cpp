#include "audio/formats/au_reader.h"

#include <array>
#include <cstring>

#include "audio/error_stream.h"
#include "audio/formats/file_bytes.h"
#include "audio/formats/g711.h"
#include "audio/formats/pcm_file_reader.h"
#include "audio/formats/wav_reader.h"

namespace aircaster {

namespace {
constexpr size_t kAuHeaderBytes = 24;
constexpr int32_t kCompandedPeak = 0x7E000;
}  // namespace

StreamRef openAu(const std::string& path) {
    SharedFile file =
        SharedFile::open(path, kAccessRead, kShareRead | kShareWrite, FileCreation::OpenExisting);
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    std::array<uint8_t, kAuHeaderBytes> h{};
    // A file that does not start with the magic is not an AU file.
    if (!readFully(file, h.data(), h.size()) || std::memcmp(h.data(), ".snd", 4) != 0)
        return makeErrorStream(StreamError::Corrupt);
    const uint32_t offset = be32(h.data() + 4);
    const uint32_t dataSize = be32(h.data() + 8);
    const uint32_t encoding = be32(h.data() + 12);
    const auto rate = static_cast<int32_t>(be32(h.data() + 16));
    const auto channels = static_cast<uint8_t>(be32(h.data() + 20));

    // Rates a WAV may not declare are refused here too: a corrupt header with a rate of
    // billions would make the converters read millions of frames per output frame.
    if (rate < 1 || rate > static_cast<int32_t>(kMaxWavSampleRate))
        return makeErrorStream(StreamError::Corrupt);

    int bytesPerSample = 1;
    SampleDecoder decoder = nullptr;
    int32_t peak = kPeak16;
    switch (encoding) {
        case kAuMuLaw:
            decoder = decodeMuLaw;
            peak = kCompandedPeak;
            break;
        case kAuPcm8:
            decoder = decodePcm8Signed;
            break;
        case kAuPcm16:
            decoder = decodePcm16Be;
            bytesPerSample = 2;
            break;
        case kAuALaw:
            decoder = decodeALaw;
            peak = kCompandedPeak;
            break;
        default:
            return makeErrorStream(StreamError::CodecMissing);
    }
    if (file.seek(offset, SeekFrom::Start) < 0) return makeErrorStream(StreamError::Corrupt);
    return StreamRef(new PcmFileReader(std::move(file), rate, channels, bytesPerSample, decoder,
                                       dataSize, peak));
}

}  // namespace aircaster
