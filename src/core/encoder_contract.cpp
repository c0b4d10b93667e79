/*
 * Builds the encoder's command lines as text: the quoted program path, then the options, then
 * either a second dash or the quoted output path. Option values go in as the caller gave them.
 */
#include "core/encoder_contract.h"

#include <cstdio>

#include "core/child_process.h"

namespace aircaster {

namespace {

// Live encoders take 44.1 kHz stereo; at 24 kbit/s and below they encode mono.
constexpr int kLiveMonoLimitKbps = 24;

}  // namespace

std::string liveEncoderCommandLine(std::string_view encoderPath, int kbps) {
    char tail[96];
    // 24 itself still takes the mono branch; 25 is the first rate encoded as stereo.
    if (kbps <= kLiveMonoLimitKbps) {
        snprintf(tail, sizeof tail, " -m m -a -b %d -h -r -x -s 44.100 -S - -", kbps);
    } else {
        snprintf(tail, sizeof tail, " -m s -b %d -h -r -x -s 44.100 -S - -", kbps);
    }
    return quoteArgument(encoderPath) + tail;
}

std::string fileEncoderCommandLine(std::string_view encoderPath, const FileEncoding& encoding,
                                   std::string_view outputPath) {
    std::string line = quoteArgument(encoderPath);
    // This adds -a alone; the mode letter still comes from encoding.mode, so a mono file needs 'm'
    // there too.
    if (encoding.downmix) line += " -a";
    line += " -m ";
    line += encoding.mode;
    if (encoding.protection) line += " -p";
    char part[96];
    if (encoding.variable) {
        snprintf(part, sizeof part, " -v -b %d -B %d -V %d", encoding.bitrate, encoding.maxBitrate,
                 encoding.quality);
    } else {
        snprintf(part, sizeof part, " -b %d%s", encoding.bitrate,
                 encoding.highQuality ? " -h" : "");
    }
    line += part;
    // The remainder is padded to three digits: 22050 splits into 22 and 50 and prints as 22.050,
    // where plain %d would give 22.50.
    snprintf(part, sizeof part, " -r -x -s %d.%.3d -S - ", encoding.sampleRate / 1000,
             encoding.sampleRate % 1000);
    line += part;
    line += quoteArgument(outputPath);
    return line;
}

}  // namespace aircaster
