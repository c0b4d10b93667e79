#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace aircaster {

std::optional<std::string> readWholeFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    do {
        got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
    } while (got > 0 || (got < 0 && errno == EINTR));
    if (got < 0) return std::nullopt;
    return text;
}

int replaceFile(const std::string& path, const std::string& text, unsigned mode) {
    // A name of this thread's own, so two writers never share a temporary file.
    std::string temp = path + ".tmp." + std::to_string(getpid()) + "." +
                       std::to_string(static_cast<long>(syscall(SYS_gettid)));
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd.valid()) return errno;
    fchmod(fd.get(), mode);  // the process's file-mode mask may have narrowed it
    int error = 0;
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        error = errno ? errno : EIO;
    }
    if (!fd.close() && !error) error = errno;
    if (!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) unlink(temp.c_str());
    return error;
}

}  // namespace aircaster
