#include "testing/standard_error.h"

#include <fcntl.h>
#include <unistd.h>

namespace aircaster::testing {

std::string captureStandardError(const std::function<void()>& action) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "<no pipe>";
    int saved = dup(STDERR_FILENO);
    dup2(fds[1], STDERR_FILENO);
    action();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fds[1]);
    // What the action wrote is in the pipe now. The read does not wait for the pipe's end: a
    // process started meanwhile (a sanitizer's symbolizer, say) may hold the old standard error
    // open for as long as it lives.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

}  // namespace aircaster::testing
