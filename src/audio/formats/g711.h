#pragma once
// The G.711 codecs (mu-law and A-law), one byte a sample, as AU, WAV and headerless files
// carry them.
#include <cstddef>
#include <cstdint>

namespace aircaster {

// G.711 expansions of one byte to 16-bit linear.
int16_t muLawToLinear(uint8_t code);
int16_t aLawToLinear(uint8_t code);

// Whole-buffer expansions to the sample format. `count` is a number of samples (not frames).
void decodeMuLaw(const uint8_t* bytes, int32_t* samples, size_t count);
void decodeALaw(const uint8_t* bytes, int32_t* samples, size_t count);

}  // namespace aircaster
