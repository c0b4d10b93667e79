#pragma once
// The entry points of the DSS decoding library, as the decoder calls them. Every call but
// DSSDecodeToPCM returns 0 for success.
#include <cstdint>

extern "C" {
// Starts the library with its option word, which it keeps reading while it decodes.
using DssInitDecoder = int (*)(int reserved, uint32_t* options);
// The folder of the file that follows.
using DssActiveFolder = int (*)(const char* folder, int reserved);
// Opens the file; fills in its length (in the units DSSDecodeToPCM counts) and its type.
using DssActiveFile = int (*)(const char* path, uint32_t* length, uint32_t* fileType);
using DssStartDecoding = int (*)(int reserved);
// Decodes one block: `*buffer` points at its PCM (or is null), `*longBlock` says which of the
// block sizes it is. Non-zero while there is more to decode.
using DssDecodeToPcm = int (*)(const uint8_t** buffer, int* longBlock);
}
