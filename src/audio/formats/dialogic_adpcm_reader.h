#pragma once
// The reader of Dialogic (OKI) 4-bit ADPCM, two codes a byte, high nibble first; always
// one channel.
#include <vector>

#include "audio/audio_stream.h"
#include "platform/shared_file.h"

namespace aircaster {

constexpr int32_t kDialogicPeak = 0x200000;

// One Dialogic ADPCM decoder: predictor and step index, both starting at 0.
struct DialogicDecoder {
    int stepIndex = 0;
    int32_t predictor = 0;
    // Decodes one 4-bit code into a sample of the sample format.
    int32_t decode(unsigned code);
};

class DialogicAdpcmReader : public AudioStream {
public:
    DialogicAdpcmReader(SharedFile file, int32_t sampleRate);

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return position_; }
    int32_t length() override;
    void seek(int32_t frame) override;

private:
    DialogicDecoder decoder_;
    int32_t position_ = 0;
    bool haveLeftover_ = false;
    uint8_t leftover_ = 0;
    SharedFile file_;
    std::vector<uint8_t> bytes_;
};

}  // namespace aircaster
