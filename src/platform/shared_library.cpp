/*
 * Keeps one dlopen handle for its owner, where null means nothing is loaded, so that lookups give
 * null and closing again does nothing.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace aircaster {

SharedLibrary::SharedLibrary(const std::string& path)
    : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
        // dlerror() may return null, which a std::string must not be built from.
        const char* why = dlerror();
        error_ = why ? why : "cannot be loaded";
    }
}

void SharedLibrary::close() {
    if (handle_) dlclose(std::exchange(handle_, nullptr));
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace aircaster
