#pragma once
// The command lines of the MP3 encoder program (component "mp3el").
#include <string>
#include <string_view>

namespace aircaster {

constexpr const char* kEncoderComponent = "mp3el";

// Live encoding to standard output, 44.1 kHz stereo input: mono at 24 kbit/s and below.
std::string liveEncoderCommandLine(std::string_view encoderPath, int kbps);

struct FileEncoding {
    bool downmix = false;     // stereo input mixed to mono (" -a")
    char mode = 'j';          // one of "sjfm"
    bool protection = false;  // " -p"
    bool variable = false;    // VBR (" -v -b MIN -B MAX -V QUALITY") instead of CBR
    int bitrate = 56;         // CBR bitrate, or the VBR minimum
    bool highQuality = true;  // " -h" after a CBR bitrate
    int maxBitrate = 0;       // VBR maximum
    int quality = 4;          // VBR quality
    int sampleRate = 44100;   // Hz
};
std::string fileEncoderCommandLine(std::string_view encoderPath, const FileEncoding& encoding,
                                   std::string_view outputPath);

}  // namespace aircaster
