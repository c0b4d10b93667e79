// Feeds arbitrary bytes to the reading of an installer's trailer and of the program packed in
// its body, and to the whole check, which must refuse anything not signed with the key.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "net/signed_installer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    if (const auto trailer = aircaster::parseTrailer(file)) {
        if (trailer->body.size() + trailer->publisher.size() + trailer->component.size() +
                aircaster::kTrailerFixedBytes !=
            size)
            std::abort();
        if (const auto program = aircaster::packedProgram(trailer->body)) {
            if (program->data() < trailer->body.data() ||
                program->data() + program->size() > trailer->body.data() + trailer->body.size())
                std::abort();
        }
    }
    // A key nobody holds the secret of: nothing the fuzzer makes can pass.
    static const std::string key(44, 'A');
    const auto check =
        aircaster::checkInstaller(file, "Publisher", key.substr(0, 43) + "=", "oggdec");
    if (check == aircaster::InstallerCheck::Valid) std::abort();
    return 0;
}
