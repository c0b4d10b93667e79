#pragma once
// A library loaded at run time, closed when its owner goes. Move-only.
#include <string>
#include <utility>

namespace aircaster {

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Loads `path` (a bare name is searched for as the loader does), its symbols resolved now
    // and kept to itself; not loaded on failure, and loadError() says why.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary() { close(); }
    SharedLibrary(SharedLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}
    SharedLibrary& operator=(SharedLibrary&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
            error_ = std::move(other.error_);
        }
        return *this;
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& loadError() const { return error_; }
    // The entry point `name` as a function of type F; null when the library lacks it.
    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    void close();
    // Leaves the library loaded until the process ends, for code whose threads and handlers
    // may outlive every owner; the holder becomes empty.
    void keepLoaded() { handle_ = nullptr; }

private:
    void* symbol(const char* name) const;

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace aircaster
