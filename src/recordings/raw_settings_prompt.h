#pragma once
// The Codec Settings dialog of headerless files as the add operation sees it: its choices and
// texts, what its OK does, and when it is asked.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "audio/formats/raw_audio_settings.h"

namespace aircaster {

// The dialog texts of the codec list, in index order.
constexpr std::array<std::string_view, kRawCodecCount> kRawCodecNames = {
    "Dialogic ADPCM", "G711 uLaw",    "G711 aLaw",      "16 bit PCM (LE)",
    "8 bit unsigned", "8 bit signed", "16 bit PCM (BE)"};
// The rates the dialog's rate box lists.
constexpr std::array<std::string_view, 12> kRawRateChoices = {"6000",  "8000",  "11025", "16000",
                                                              "22050", "32000", "44100", "48000",
                                                              "64000", "88200", "96000", "196000"};
constexpr std::array<std::string_view, 2> kRawChannelChoices = {"1 - Mono", "2 - Stereo"};
constexpr int32_t kRawMinRate = 6000;
constexpr int32_t kRawMaxRate = 196000;
constexpr std::string_view kRawRateMessage = "Please select a sample rate between 6000 and 196000.";

// The Codec Settings dialog as the add operation sees it; the desktop implements it.
class RawSettingsPrompt {
public:
    virtual ~RawSettingsPrompt() = default;
    // Shows the dialog for `settings` of `section`; true on OK (the dialog has then saved
    // the record to the section), false on Cancel.
    virtual bool show(RawAudioSettings& settings, std::string_view section) = 0;
};

// What the dialog does on OK, without the dialog: takes the codec selection, the rate text
// and the channel selection, checks the rate (6000..196000; otherwise `message` gets the
// rate message and false is returned, the dialog stays open), and saves the record.
bool acceptRawSettings(int codecIndex, std::string_view rateText, int channelIndex,
                       std::string_view section, RawAudioSettings& settings, std::string& message);

// The prompt used when files are added, called for each file in turn with a flag that is
// true at the start of each add operation: the first ".vox", ".raw" or ".snd" file clears
// the flag and shows the dialog for its section. False when the user cancelled (which
// cancels the whole add operation).
bool askRawSettings(const std::string& path, bool& askFlag, RawSettingsPrompt& prompt);

}  // namespace aircaster
