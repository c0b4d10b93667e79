// A DSS decoding library for the tests: logs each call, decodes FAKE_DSS_BLOCKS blocks
// (alternately flagged and not, each filled with its number), of a file of type
// FAKE_DSS_TYPE and length FAKE_DSS_LENGTH.
#include <cstdint>

#include "fake_log.h"

namespace {
uint32_t* gOptions = nullptr;
long gBlock = 0;
uint8_t gBuffer[660];
}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int DSSInitDecoder(int reserved, uint32_t* options) {
    fake::log("init " + std::to_string(reserved) + " options " + std::to_string(*options));
    gOptions = options;
    gBlock = 0;
    return fake::fails("init") ? 1 : 0;
}
EXPORT int DSSActiveFolder(const char* folder, int reserved) {
    fake::log(std::string("folder ") + folder + " " + std::to_string(reserved));
    return 0;
}
EXPORT int DSSActiveFile(const char* path, uint32_t* length, uint32_t* type) {
    fake::log(std::string("file ") + path);
    *length = static_cast<uint32_t>(fake::number("FAKE_DSS_LENGTH", 1000));
    *type = static_cast<uint32_t>(fake::number("FAKE_DSS_TYPE", 1));
    return fake::fails("file") ? 1 : 0;
}
#ifndef FAKE_DSS_NO_START
EXPORT int DSSStartDecoding(int reserved) {
    fake::log("start " + std::to_string(reserved) + " options " + std::to_string(*gOptions));
    return fake::fails("start") ? 1 : 0;
}
#endif
EXPORT int DSSDecodeToPCM(const uint8_t** buffer, int* longBlock) {
    const long blocks = fake::number("FAKE_DSS_BLOCKS", 10);
    if (gBlock >= blocks) {
        *buffer = nullptr;
        return 0;
    }
    for (auto& b : gBuffer) b = static_cast<uint8_t>(gBlock);
    *buffer = gBuffer;
    *longBlock = gBlock % 2 == 0;
    ++gBlock;
    return gBlock < blocks ? 1 : 0;
}
