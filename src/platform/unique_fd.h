#pragma once
// A descriptor (socket, pipe, file, eventfd, signalfd...) with one owner; closed when the
// owner goes away.
#include <unistd.h>

#include <utility>

namespace aircaster {

constexpr int kInvalidFd = -1;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership; the holder becomes invalid.
    int release() { return std::exchange(fd_, kInvalidFd); }
    void reset(int fd = kInvalidFd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and tells whether the close succeeded (a written file's last error can
    // show up only here); the holder becomes invalid.
    bool close() {
        if (fd_ < 0) return true;
        return ::close(release()) == 0;
    }

private:
    int fd_ = kInvalidFd;
};

}  // namespace aircaster
