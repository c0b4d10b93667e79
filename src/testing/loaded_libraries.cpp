/*
 * Asks the dynamic linker which loaded object covers an address and returns a copy of its file
 * name.
 */
#include "testing/loaded_libraries.h"

#include <dlfcn.h>

namespace aircaster::testing {

std::string libraryFileHolding(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

}  // namespace aircaster::testing
