#pragma once
// A library loaded at run time (dlopen), closed when its owner goes. Move-only.
#include <dlfcn.h>

#include <string>
#include <utility>

namespace aircaster {

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Loads `path` (a bare name is searched for as the loader does); not loaded on failure.
    explicit SharedLibrary(const std::string& path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~SharedLibrary() { close(); }
    SharedLibrary(SharedLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    SharedLibrary& operator=(SharedLibrary&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The entry point `name` as a function of type F; null when the library lacks it.
    template <class F>
    F entry(const char* name) const {
        return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
    }
    void close() {
        if (handle_) dlclose(std::exchange(handle_, nullptr));
    }

private:
    void* handle_ = nullptr;
};

}  // namespace aircaster
