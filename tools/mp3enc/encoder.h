#pragma once
// The libmp3lame wrapper: raw 16-bit PCM in, MP3 bytes out.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "info_tag.h"
#include "options.h"

struct lame_global_struct;

namespace mp3enc {

// Most frames handed to one encode call; the caller reads in blocks no larger than this.
constexpr size_t kMaxFramesPerCall = 8192;

// The output rate for a constant bitrate: the input rate when its MPEG version can carry the
// bitrate, otherwise the nearest rate of the same family (halved or doubled) that can, so that
// the stream keeps the bitrate asked for. 44100 Hz at 24 kbit/s gives 22050 Hz.
int chooseOutputRate(int inputRate, int kbps);

// Converts little-endian signed 16-bit samples to native ones; returns the samples written
// (bytes / 2, at most out.size()).
size_t decodePcm16le(std::span<const uint8_t> bytes, std::span<int16_t> out);

class Mp3Encoder {
public:
    Mp3Encoder() = default;
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Sets libmp3lame up for the options; false with error() set when it refuses them.
    bool open(const Options& options);

    // Encodes whole frames of interleaved samples (at most kMaxFramesPerCall frames). On success
    // `mp3` holds the bytes produced, valid until the next call; it is often empty.
    bool encode(std::span<const int16_t> samples, std::span<const uint8_t>& mp3);
    // Encodes what libmp3lame still holds and ends the stream.
    bool flush(std::span<const uint8_t>& mp3);
    // The header every frame of the stream shares but for its bitrate, padding and CRC.
    FrameHeader streamHeader() const;
    // What the Info frame's LAME extension says of the stream; complete after flush().
    EncoderFacts facts() const;

    int channels() const { return channels_; }
    int outputRate() const { return outputRate_; }
    int bitrate() const { return bitrate_; }
    const std::string& error() const { return error_; }

private:
    lame_global_struct* lame_ = nullptr;
    int channels_ = 2;
    int outputRate_ = 0;
    int bitrate_ = 0;
    std::vector<uint8_t> mp3_;
    std::string error_;
};

}  // namespace mp3enc
