/*
 * Builds program files with extra bytes at their end and swaps the running process for another
 * program. A copy streams the source into a temporary file beside the target, adds the tail, and
 * leaves the rename over the target to publishFile, so the target name never shows a half-written
 * file. An append writes straight into the existing file instead. Errors travel as plain errno
 * values, with 0 for success.
 */
#include "platform/program_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_tree.h"
#include "platform/safe_file.h"
#include "platform/unique_fd.h"

namespace aircaster {

namespace {

// write may take fewer bytes than asked, so the loop moves on by what went: of 10 bytes with 4
// taken, the next call offers the last 6. An empty span writes nothing and gives 0.
int writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// The name a file is given in its folder.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int copyFileWithTail(const std::string& from, const std::string& to, std::span<const uint8_t> tail,
                     unsigned mode) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) return errno;
    struct stat st {};
    if (fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // A target ending in "/tool" gets a name starting with ".tool.".
    auto temp = createTempFileIn(parentFolder(to), "." + baseName(to) + ".", mode);
    if (!temp) return errno;
    uint8_t buffer[65536];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) break;
        if ((error = writeAll(temp->fd.get(), buffer, static_cast<size_t>(got))) != 0) break;
    }
    if (error == 0) error = writeAll(temp->fd.get(), tail.data(), tail.size());
    if (error != 0) {
        // Failures up to here must remove the temporary file themselves; publishFile does its own
        // cleanup.
        unlink(temp->path.c_str());
        return error;
    }
    return publishFile(temp->fd.get(), temp->path, to);
}

int appendToFile(const std::string& path, std::span<const uint8_t> tail) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return errno;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (const int error = writeAll(fd.get(), tail.data(), tail.size()); error != 0) return error;
    // Some file systems report a failed write only at close, so its result counts too.
    return fd.close() ? 0 : errno;
}

int runInPlace(const std::string& program, const std::vector<std::string>& args) {
    // execv wants writable char pointers, hence a copy of the arguments. argv points into these
    // strings, so they must stay unchanged until the call.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    return errno;
}

}  // namespace aircaster
