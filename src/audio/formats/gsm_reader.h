#pragma once
#include <array>
#include <string>

#include "audio/audio_stream.h"
#include "audio/formats/gsm_decoder.h"
#include "platform/shared_file.h"

namespace aircaster {

constexpr int32_t kGsmSampleRate = 8000;

// Opens a headerless file of 33-byte GSM 06.10 frames (".gsm"): 8000 Hz mono.
StreamRef openGsm(const std::string& path);

class GsmReader : public AudioStream {
public:
    explicit GsmReader(SharedFile file);

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return position_; }
    int32_t length() override;
    void seek(int32_t frame) override;

private:
    // Reads and decodes the next frame; zeros when the file has no whole frame left.
    void decodeNext(int32_t* out);

    GsmDecoder decoder_;
    SharedFile file_;
    std::array<int32_t, kGsmFrameSamples> frame_{};
    int offset_ = kGsmFrameSamples;  // next unread sample of frame_; 160 means empty
    int32_t position_ = 0;
};

}  // namespace aircaster
