#pragma once
// The reader of uncompressed sample data in a file, the base of the WAV, AU, AIFF and
// headerless readers.
#include <cstdint>
#include <vector>

#include "audio/audio_stream.h"
#include "platform/shared_file.h"

namespace aircaster {

// A data size meaning "the sample data runs to the end of the file".
constexpr uint32_t kDataToEnd = 0xFFFFFFFF;

class PcmFileReader : public AudioStream {
public:
    // Takes over `file`, whose current position is the first data byte. A bytes-per-frame of
    // 0 becomes 2 with StreamError::Corrupt. The length is the declared data size, or what
    // the file holds after the data start when that is less (or the size is kDataToEnd).
    PcmFileReader(SharedFile file, int32_t sampleRate, uint8_t channels, int bytesPerSample,
                  SampleDecoder decoder, uint32_t dataSize, int32_t peakBound);

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return position_; }
    int32_t length() override;
    void seek(int32_t frame) override;

private:
    SharedFile file_;
    int64_t dataStart_ = 0;
    int bytesPerFrame_;
    int32_t position_ = 0;
    uint32_t dataSize_;
    SampleDecoder decoder_;
    std::vector<uint8_t> bytes_;
};

}  // namespace aircaster
