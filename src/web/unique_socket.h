#pragma once
// A socket descriptor with one owner; closed when the owner goes away.
#include <unistd.h>

#include <utility>

namespace aircaster {

constexpr int kInvalidSocket = -1;

class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(int fd) : fd_(fd) {}
    ~UniqueSocket() { reset(); }
    UniqueSocket(UniqueSocket&& other) noexcept : fd_(other.release()) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership; the holder becomes invalid.
    int release() { return std::exchange(fd_, kInvalidSocket); }
    void reset(int fd = kInvalidSocket) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = kInvalidSocket;
};

}  // namespace aircaster
