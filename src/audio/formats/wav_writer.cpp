/*
 * Builds a WAV file in one pass when the amount of audio isn't known beforehand. A create call
 * opens the file and writes a header with placeholder sizes, append() then adds sample bytes and
 * counts them, and finish() seeks back to store sizes taken from that count. One success flag
 * links the steps: once a write fails, later appends are refused and finish() reports failure.
 */
#include "audio/formats/wav_writer.h"

#include <algorithm>

#include "audio/formats/file_bytes.h"

namespace aircaster {

namespace {
// RIFF size = data bytes + extra size + this.
constexpr uint32_t kRiffOverhead = 38;
constexpr uint32_t kRiffSizeOffset = 4;

void putId(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}
// Saturates instead of wrapping, so a total past 4 GiB is stored as 0xFFFFFFFF and not as a small,
// wrong size.
uint32_t clamp32(uint64_t v) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFF));
}
}  // namespace

WaveFormat pcmWaveFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = channels;
    f.sampleRate = sampleRate;
    // Samples of up to 8 bits take one byte, wider ones two: 16-bit stereo gives 4, and at 44100
    // Hz a byteRate of 176400.
    f.blockAlign = static_cast<uint16_t>(channels * (bitsPerSample <= 8 ? 1 : 2));
    f.byteRate = sampleRate * f.blockAlign;
    f.bitsPerSample = bitsPerSample;
    f.extraSize = 0;
    return f;
}

std::vector<uint8_t> wavHeader(const WaveFormat& format, uint32_t riffSize, uint32_t dataSize) {
    const std::vector<uint8_t> record = format.bytes();
    std::vector<uint8_t> out;
    putId(out, "RIFF");
    appendLe32(out, riffSize);
    putId(out, "WAVE");
    putId(out, "fmt ");
    appendLe32(out, static_cast<uint32_t>(record.size()));
    out.insert(out.end(), record.begin(), record.end());
    putId(out, "data");
    appendLe32(out, dataSize);
    return out;
}

WavWriter WavWriter::createPcm(const std::string& path, uint16_t channels, uint32_t sampleRate,
                               uint16_t bitsPerSample) {
    WavWriter w = createGeneral(path, pcmWaveFormat(channels, sampleRate, bitsPerSample));
    // Must follow createGeneral(), which clears the flag. The fixed offsets in finish() hold here
    // because this record has no extra bytes.
    w.pcmForm_ = true;
    return w;
}

WavWriter WavWriter::createGeneral(const std::string& path, const WaveFormat& format) {
    return createGeneral(path, format, kUnknownWavSize, kUnknownWavSize);
}

WavWriter WavWriter::createGeneral(const std::string& path, const WaveFormat& format,
                                   uint32_t riffPlaceholder, uint32_t dataPlaceholder) {
    WavWriter w;
    w.pcmForm_ = false;
    w.format_ = format;
    w.format_.extraSize = static_cast<uint16_t>(format.extra.size());
    // The file reserved for the decoder, or a new one; a link in its place is refused.
    w.file_ = SharedFile::open(path, kAccessRead | kAccessWrite, kShareRead,
                               FileCreation::CreateAlways, nullptr, kOpenNoFollow);
    w.ok_ = w.file_.valid() && w.writeHeader(riffPlaceholder, dataPlaceholder);
    return w;
}

bool WavWriter::writeHeader(uint32_t riffSize, uint32_t dataSize) {
    const std::vector<uint8_t> header = wavHeader(format_, riffSize, dataSize);
    return file_.write(header);
}

bool WavWriter::append(std::span<const uint8_t> bytes) {
    if (!ok_) return false;
    ok_ = file_.write(bytes);
    // Counts only bytes whose write succeeded, since finish() derives both sizes from this total.
    if (ok_) dataBytes_ += bytes.size();
    return ok_;
}

bool WavWriter::append(std::span<const int16_t> samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Splitting by shifts stores the low byte first on any host: -2 becomes FE FF.
        const auto v = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return append(std::span<const uint8_t>(bytes));
}

bool WavWriter::finish() {
    if (!file_.valid()) return false;
    const uint32_t data = clamp32(dataBytes_);
    // The 38 is "WAVE" (4), the "fmt " chunk header (8), the 18-byte record and the "data" chunk
    // header (8).
    const uint32_t riff = clamp32(dataBytes_ + format_.extra.size() + kRiffOverhead);
    bool done = ok_;
    if (pcmForm_) {
        // Only the two size fields change.
        std::vector<uint8_t> v;
        appendLe32(v, riff);
        done = done && file_.seek(kRiffSizeOffset, SeekFrom::Start) >= 0 && file_.write(v);
        v.clear();
        appendLe32(v, data);
        // 46 - 4 = 42, where the data size field ends the header.
        done = done && file_.seek(kPcmWavHeaderBytes - 4, SeekFrom::Start) >= 0 && file_.write(v);
    } else {
        // Extra bytes move the data size field, so the whole header is rewritten; the format is
        // unchanged, so its length is too and no samples are overwritten.
        done = done && file_.seek(0, SeekFrom::Start) >= 0 && writeHeader(riff, data);
    }
    // Reached after a failure as well, so the file is closed either way.
    file_.close();
    ok_ = false;
    return done;
}

}  // namespace aircaster
