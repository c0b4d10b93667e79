#pragma once
// Writers of temporary WAV files: the header goes first with placeholder sizes, the sample
// bytes are appended as they come, and finish() fixes the sizes up.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/formats/wave_format.h"
#include "platform/shared_file.h"

namespace aircaster {

// Bytes of the PCM header form ("fmt " of 18 bytes).
constexpr size_t kPcmWavHeaderBytes = 46;
// The placeholder written into both size fields until finish().
constexpr uint32_t kUnknownWavSize = 0xFFFFFFFF;

class WavWriter {
public:
    // The PCM form: format tag 1 with the given channels, rate and bits per sample.
    static WavWriter createPcm(const std::string& path, uint16_t channels, uint32_t sampleRate,
                               uint16_t bitsPerSample);
    // The general form, for any format record a decoder delivers.
    static WavWriter createGeneral(const std::string& path, const WaveFormat& format);
    // The same with other placeholder values in the two size fields (one decoder writes 38
    // and 0).
    static WavWriter createGeneral(const std::string& path, const WaveFormat& format,
                                   uint32_t riffPlaceholder, uint32_t dataPlaceholder);

    WavWriter(WavWriter&&) = default;
    WavWriter& operator=(WavWriter&&) = default;

    // False when the file could not be created or a write failed.
    bool ok() const { return ok_; }
    // Appends sample bytes.
    bool append(std::span<const uint8_t> bytes);
    bool append(std::span<const int16_t> samples);
    // Rewrites the size fields with the final sizes and closes the file.
    bool finish();
    uint64_t dataBytes() const { return dataBytes_; }

private:
    WavWriter() = default;
    bool writeHeader(uint32_t riffSize, uint32_t dataSize);

    SharedFile file_;
    bool pcmForm_ = true;
    WaveFormat format_;
    uint64_t dataBytes_ = 0;
    bool ok_ = false;
};

// The header bytes of either form for the given format record and data size.
std::vector<uint8_t> wavHeader(const WaveFormat& format, uint32_t riffSize, uint32_t dataSize);
// The format record of the PCM form.
WaveFormat pcmWaveFormat(uint16_t channels, uint32_t sampleRate, uint16_t bitsPerSample);

}  // namespace aircaster
