#pragma once
// Decoding of the Layer III Huffman codes: big_values pairs with linbits and sign bits, and
// count1 quadruples of table A or B.
#include <cstdint>

#include "audio/mp3/mp3_bit_reader.h"

namespace aircaster::mp3 {

inline constexpr int kGranuleLines = 576;

// Decodes pairs with table `table` (0..31) into out[begin..end) (end - begin even), each value
// x stored as sign(x) |x|^(4/3), the first step of requantisation. Tables 0, 4 and 14 code
// nothing: their lines are zeros and no bits are read.
void decodeHuffmanPairs(Mp3BitReader& bits, int table, float* out, int begin, int end);

// Decodes quadruples (values -1, 0, 1) with count1 table A (false) or B (true) from out[begin] on
// while the bit position is below endBit and lines remain. A quadruple that ends past endBit is
// dropped. Returns the index after the last line written.
int decodeHuffmanQuads(Mp3BitReader& bits, bool tableB, float* out, int begin, size_t endBit);

}  // namespace aircaster::mp3
