#pragma once
// The description of headerless files, which the user gives in the Codec Settings dialog:
// stored in "VoxAudio" for ".vox" files and in "RawAudio" for ".raw" and ".snd" files.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/setting_names.h"

namespace aircaster {

// Index into the codec list.
enum RawCodec : int {
    kRawDialogicAdpcm = 0,
    kRawMuLaw = 1,
    kRawALaw = 2,
    kRawPcm16Le = 3,
    kRawPcm8Unsigned = 4,
    kRawPcm8Signed = 5,
    kRawPcm16Be = 6,
};
constexpr int kRawCodecCount = 7;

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

struct RawAudioSettings {
    int32_t sampleRate = setting::kRawDefaultRate;
    uint8_t channels = setting::kDefaultChannels;
    int codec = setting::kRawDefaultCodec;
};

// Loads a record from `section` ("SampleRate", "Channels", "Codec"); a stored channel count
// of 0 is read as 1.
RawAudioSettings loadRawSettings(std::string_view section, int32_t defaultRate, int defaultCodec);
void saveRawSettings(std::string_view section, const RawAudioSettings& settings);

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

// The extension of `path` from its last "." after the last separator, lower-cased,
// with the dot; empty when there is none.
std::string fileExtension(std::string_view path);

}  // namespace aircaster
