/*
 * Creates files under names that did not exist before and moves finished ones into place.
 * createTempFileIn tries random names through createExclusiveFile until one is free; the caller
 * fills the file and hands descriptor, temporary path and target to publishFile. Failures of
 * creation are reported through errno, those of publishing as the return value.
 */
#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace aircaster {

namespace {

constexpr size_t kRandomLetters = 6;
// Names tried before giving up; with 62^6 names a clash is already rare.
constexpr int kNameAttempts = 100;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// count must not exceed kRandomLetters, the size of the local buffer. getrandom may be interrupted
// or give fewer bytes, hence the loop.
bool randomLetters(char* out, size_t count) {
    unsigned char bytes[kRandomLetters];
    size_t got = 0;
    while (got < count) {
        ssize_t n = getrandom(bytes + got, count - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    // The remainder picks the letter: byte 200 modulo 62 is 14, which is 'O'.
    for (size_t i = 0; i < count; ++i) out[i] = kAlphabet[bytes[i] % kAlphabet.size()];
    return true;
}

}  // namespace

UniqueFd createExclusiveFile(const std::string& path, unsigned mode) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return fd;
    // The process's file-mode mask may have narrowed the mode.
    if (fchmod(fd.get(), mode) != 0) {
        // Kept aside because unlink and closing the descriptor may overwrite errno, which the
        // caller reads.
        const int error = errno;
        ::unlink(path.c_str());
        fd.reset();
        errno = error;
    }
    return fd;
}

std::optional<TempFile> createTempFileIn(const std::string& folder, std::string_view prefix,
                                         unsigned mode) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += prefix;
    // Each attempt overwrites only the letters from here on, so folder and prefix stay as they
    // are.
    const size_t lettersAt = path.size();
    path.append(kRandomLetters, 'X');
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!randomLetters(path.data() + lettersAt, kRandomLetters)) return std::nullopt;
        UniqueFd fd = createExclusiveFile(path, mode);
        if (fd.valid()) return TempFile{std::move(fd), path};
        // Only a name already taken is worth another try; a missing folder or a denied permission
        // would fail the same way each time.
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// Device and inode number together identify a file. lstat looks at the name itself, so a link put
// there does not pass for the file it leads to.
bool stillLinkedAt(int fd, const std::string& path) {
    struct stat opened {};
    struct stat linked {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &linked) == 0 &&
           opened.st_dev == linked.st_dev && opened.st_ino == linked.st_ino;
}

int publishFile(int fd, const std::string& tempPath, const std::string& target) {
    int error = 0;
    // The data is flushed before the rename, so that a crash does not leave the target name on
    // contents that never reached the disk.
    if (fsync(fd) != 0) {
        error = errno;
    } else if (!stillLinkedAt(fd, tempPath)) {
        // Someone who may write the folder moved our file away; what is there now is not ours.
        return ESTALE;
    } else if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    // The name is checked again so that the cleanup does not delete a file someone else has put
    // there.
    if (error && stillLinkedAt(fd, tempPath)) ::unlink(tempPath.c_str());
    return error;
}

}  // namespace aircaster
