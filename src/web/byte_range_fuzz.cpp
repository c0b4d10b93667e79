// Feeds arbitrary text to the Range, date and entity-tag parsers as the header values they
// read, and checks what every answer promises: a part lies inside the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/byte_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (uint64_t fileSize :
         {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{1} << 40, UINT64_MAX}) {
        aircaster::RangeChoice choice = aircaster::chooseRange(text, fileSize);
        if (choice.kind == aircaster::RangeChoice::Kind::Part &&
            (choice.first > choice.last || choice.last >= fileSize)) {
            std::abort();
        }
    }
    if (auto seconds = aircaster::parseHttpDate(text)) {
        // A date read back from its own text is the same date.
        if (aircaster::parseHttpDate(aircaster::formatHttpDate(*seconds)) != seconds) std::abort();
    }
    aircaster::entityTagListMatches(text, "\"0123456789abcdef\"");
    return 0;
}
