#pragma once
// The description of headerless files, which the user gives in the Codec Settings dialog:
// stored in "VoxAudio" for ".vox" files and in "RawAudio" for ".raw" and ".snd" files.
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

struct RawAudioSettings {
    int32_t sampleRate = setting::kRawDefaultRate;
    uint8_t channels = setting::kDefaultChannels;
    int codec = setting::kRawDefaultCodec;
};

// Loads a record from `section` ("SampleRate", "Channels", "Codec"); a stored channel count
// of 0 is read as 1.
RawAudioSettings loadRawSettings(std::string_view section, int32_t defaultRate, int defaultCodec);
void saveRawSettings(std::string_view section, const RawAudioSettings& settings);

}  // namespace aircaster
