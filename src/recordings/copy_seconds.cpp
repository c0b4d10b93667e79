/*
 * Measures an MP3 file in whole seconds and registers that function with the recording library.
 */
#include "recordings/copy_seconds.h"

#include "audio/mp3/mp3_stream.h"
#include "core/recording_library.h"

namespace aircaster {

std::optional<int64_t> mp3FileSeconds(const std::string& path) {
    StreamRef mp3 = openMp3(path);
    if (!mp3->ok() || mp3->sampleRate() <= 0 || mp3->length() < 0) return std::nullopt;
    const int64_t rate = mp3->sampleRate();
    // Half the rate is added to round: 66150 samples at 44100 Hz give 88200 / 44100 = 2.
    return (static_cast<int64_t>(mp3->length()) + rate / 2) / rate;
}

void installCopySecondsReader() {
    setMp3SecondsReader(&mp3FileSeconds);
}

}  // namespace aircaster
