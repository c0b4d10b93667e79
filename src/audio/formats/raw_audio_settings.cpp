/*
 * Reads and writes the description of headerless files in a named settings section, with the
 * caller's defaults for rate and codec.
 */
#include "audio/formats/raw_audio_settings.h"

#include "core/settings.h"

namespace aircaster {

RawAudioSettings loadRawSettings(std::string_view section, int32_t defaultRate, int defaultCodec) {
    RawAudioSettings s;
    s.sampleRate = readInt(section, setting::kSampleRateKey, defaultRate);
    const int channels = readInt(section, setting::kChannelsKey, setting::kDefaultChannels);
    s.channels = static_cast<uint8_t>(channels);
    // Tested after the narrowing to 8 bits, so a stored 256 also becomes 1. The codec is not
    // checked here; openRaw does that.
    if (s.channels == 0) s.channels = 1;
    s.codec = readInt(section, setting::kCodecKey, defaultCodec);
    return s;
}

void saveRawSettings(std::string_view section, const RawAudioSettings& settings) {
    writeInt(section, setting::kSampleRateKey, settings.sampleRate);
    writeInt(section, setting::kChannelsKey, settings.channels);
    writeInt(section, setting::kCodecKey, settings.codec);
}

}  // namespace aircaster
