/*
 * Serves uncompressed samples by reading whole frames into a byte buffer and handing them to a
 * decoder function. The length follows the file's real size, and reads and seeks are measured
 * against it, so everything outside the data is silence.
 */
#include "audio/formats/pcm_file_reader.h"

#include "audio/formats/file_bytes.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace aircaster {

PcmFileReader::PcmFileReader(SharedFile file, int32_t sampleRate, uint8_t channels,
                             int bytesPerSample, SampleDecoder decoder, uint32_t dataSize,
                             int32_t peakBound)
    : AudioStream(sampleRate, channels, peakBound),
      file_(std::move(file)),
      bytesPerFrame_(bytesPerSample * channels),
      dataSize_(dataSize),
      decoder_(decoder) {
    // Keeps the divisions by bytesPerFrame_ below from dividing by zero.
    if (bytesPerFrame_ <= 0) {
        bytesPerFrame_ = 2;
        setError(StreamError::Corrupt);
    }
    if (file_.valid()) dataStart_ = std::max<int64_t>(file_.seek(0, SeekFrom::Current), 0);
    // Sized once for the largest read; read() caps frames at the same limit, so the bytes it asks
    // for fit.
    bytes_.resize(static_cast<size_t>(kMaxReadFrames) * static_cast<size_t>(bytesPerFrame_));
}

int32_t PcmFileReader::length() {
    // A declared size is a claim: the data ends where the file does, however much the header
    // says, so a few bytes can never stand for hours of silence.
    int64_t bytes = std::max<int64_t>(file_.size() - dataStart_, 0);
    if (dataSize_ != kDataToEnd) bytes = std::min<int64_t>(bytes, dataSize_);
    return clampFrames(bytes / bytesPerFrame_);
}

void PcmFileReader::seek(int32_t frame) {
    position_ = frame;
    int64_t offset = dataStart_;
    // The file goes no further than the end of the data, while position_ keeps the frame asked
    // for.
    if (frame > 0) offset += int64_t{std::min(frame, length())} * bytesPerFrame_;
    file_.seek(offset, SeekFrom::Start);
}

void PcmFileReader::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxReadFrames);
    const size_t channels = this->channels();
    std::memset(samples, 0, sizeof(int32_t) * channels * static_cast<size_t>(frames));
    const auto [leading, take] = advanceRead(position_, frames, length());
    if (take <= 0 || !file_.valid()) return;

    const size_t wanted = static_cast<size_t>(take) * static_cast<size_t>(bytesPerFrame_);
    const size_t got = readUpTo(file_, bytes_.data(), wanted);
    // After a short read only whole frames are decoded: 10 bytes of 16-bit stereo give 2 frames,
    // and the rest stays zero.
    const size_t whole = got / static_cast<size_t>(bytesPerFrame_);
    decoder_(bytes_.data(), samples + static_cast<size_t>(leading) * channels, whole * channels);
}

}  // namespace aircaster
