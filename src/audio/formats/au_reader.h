#pragma once
#include <string>

#include "audio/audio_stream.h"

namespace aircaster {

// AU encodings the reader takes.
enum AuEncoding : uint32_t {
    kAuMuLaw = 1,
    kAuPcm8 = 2,
    kAuPcm16 = 3,
    kAuALaw = 27,
};

// Opens a Sun/NeXT AU file (".au"). Encodings other than the four above report
// StreamError::CodecMissing.
StreamRef openAu(const std::string& path);

}  // namespace aircaster
