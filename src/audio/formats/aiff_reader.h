#pragma once
#include <string>

#include "audio/audio_stream.h"

namespace aircaster {

// Opens an AIFF file (".aif", ".aiff"). AIFC forms are refused as corrupt; samples wider
// than 16 bits report StreamError::CodecMissing.
StreamRef openAiff(const std::string& path);

// The sample rate stored as an 80-bit extended float (exponent field, then the top 32 bits
// of the mantissa); 0 when it cannot be represented.
uint32_t aiffSampleRate(uint16_t exponent, uint32_t mantissaTop);

}  // namespace aircaster
