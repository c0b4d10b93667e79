/*
 * Decides by file extension whether the dialog is due, and checks and stores what the dialog
 * returns. The two halves meet only in the settings section: the prompt is filled from it and an
 * accepted record is saved to it. The caller's flag carries the "already asked" state from file to
 * file.
 */
#include "recordings/raw_settings_prompt.h"

#include "core/path_names.h"
#include "core/settings.h"

namespace aircaster {

bool acceptRawSettings(int codecIndex, std::string_view rateText, int channelIndex,
                       std::string_view section, RawAudioSettings& settings, std::string& message) {
    const int rate = parseDecimal(rateText);
    // A rejected rate leaves both `settings` and the saved section as they were.
    if (rate < kRawMinRate || rate > kRawMaxRate) {
        message = kRawRateMessage;
        return false;
    }
    settings.codec = codecIndex;
    settings.sampleRate = rate;
    // The list index counts from 0, so index 1 (stereo) becomes 2 channels.
    settings.channels = static_cast<uint8_t>(channelIndex + 1);
    saveRawSettings(section, settings);
    message.clear();
    return true;
}

bool askRawSettings(const std::string& path, bool& askFlag, RawSettingsPrompt& prompt) {
    const std::string ext = fileExtension(path);
    if (!askFlag) return true;
    if (ext == ".vox") {
        // Cleared before the dialog shows, so the question counts as asked even when it is
        // cancelled.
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
