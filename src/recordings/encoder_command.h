#pragma once
// What the encoder program is fed for a recording's copy, and its command line.
#include <cstdint>
#include <string>
#include <string_view>

namespace aircaster {

// The encoder's settings for one copy, fields in the order of the stored record.
struct EncoderSettings {
    uint8_t constantBitrate = 1;  // 1: constant bitrate; 0: variable
    uint16_t bitrate = 56;        // kbit/s for constant bitrate
    uint8_t highQuality = 1;      // " -h"
    uint16_t variableMinimum = 32;
    uint16_t variableMaximum = 128;
    uint8_t variableQuality = 4;  // 0..9
    uint8_t errorProtection = 0;  // " -p"
    uint8_t channelMode = 1;      // index into "sjfm"; above 3 counts as 1
};

// The settings of a recording's copy at `kbps`: constant bitrate, high quality, mono mode
// at 24 kbit/s and below, joint stereo above.
EncoderSettings recordingEncoderSettings(int kbps);

// The rate the encoder is fed for a source at `rate`: one of the encoder's rates, at most
// 48000, lower for low bitrates, at least 44100 for high bitrates.
int32_t chooseEncoderRate(const EncoderSettings& settings, int32_t rate);

// The channels and rate the encoder is fed for a source of `channelsIn` at `rateIn`, and its
// command line writing `outputPath`. False when the encoder program (component "mp3el") is
// not registered. Sources of more than two channels are fed as stereo.
bool buildEncoderCommand(const EncoderSettings& settings, uint8_t channelsIn, uint8_t& channelsOut,
                         int32_t rateIn, int32_t& rateOut, std::string_view outputPath,
                         std::string& command);

}  // namespace aircaster
