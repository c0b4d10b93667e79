#include "audio/formats/raw_audio_settings.h"

#include <cctype>

#include "core/settings.h"

namespace aircaster {

RawAudioSettings loadRawSettings(std::string_view section, int32_t defaultRate, int defaultCodec) {
    RawAudioSettings s;
    s.sampleRate = readInt(section, setting::kSampleRateKey, defaultRate);
    const int channels = readInt(section, setting::kChannelsKey, setting::kDefaultChannels);
    s.channels = static_cast<uint8_t>(channels);
    if (s.channels == 0) s.channels = 1;
    s.codec = readInt(section, setting::kCodecKey, defaultCodec);
    return s;
}

void saveRawSettings(std::string_view section, const RawAudioSettings& settings) {
    writeInt(section, setting::kSampleRateKey, settings.sampleRate);
    writeInt(section, setting::kChannelsKey, settings.channels);
    writeInt(section, setting::kCodecKey, settings.codec);
}

bool acceptRawSettings(int codecIndex, std::string_view rateText, int channelIndex,
                       std::string_view section, RawAudioSettings& settings, std::string& message) {
    const int rate = parseDecimal(rateText);
    if (rate < kRawMinRate || rate > kRawMaxRate) {
        message = kRawRateMessage;
        return false;
    }
    settings.codec = codecIndex;
    settings.sampleRate = rate;
    settings.channels = static_cast<uint8_t>(channelIndex + 1);
    saveRawSettings(section, settings);
    message.clear();
    return true;
}

std::string fileExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string ext(path.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool askRawSettings(const std::string& path, bool& askFlag, RawSettingsPrompt& prompt) {
    const std::string ext = fileExtension(path);
    if (!askFlag) return true;
    if (ext == ".vox") {
        askFlag = false;
        RawAudioSettings s = loadRawSettings(setting::kVoxAudioSection, setting::kVoxDefaultRate,
                                             setting::kVoxDefaultCodec);
        return prompt.show(s, setting::kVoxAudioSection);
    }
    if (ext == ".raw" || ext == ".snd") {
        askFlag = false;
        RawAudioSettings s = loadRawSettings(setting::kRawAudioSection, setting::kRawDefaultRate,
                                             setting::kRawDefaultCodec);
        return prompt.show(s, setting::kRawAudioSection);
    }
    return true;
}

}  // namespace aircaster
