#include "core/service_notice.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "core/control_escape.h"
#include "platform/fd_io.h"

namespace aircaster {

namespace {

constexpr size_t kNoticeLimit = 511;

std::atomic<bool> noticesOn{false};

}  // namespace

void setServiceNotices(bool on) {
    noticesOn.store(on, std::memory_order_relaxed);
}

bool serviceNoticesOn() {
    return noticesOn.load(std::memory_order_relaxed);
}

void serviceNotice(const char* format, ...) {
    if (!serviceNoticesOn()) return;
    char text[kNoticeLimit + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // In one write call, so notices of several threads never interleave within a line.
    std::string line = "aircaster: " + escapeControls(text) + "\n";
    (void)writeAll(kStandardErrorFd, line);
}

}  // namespace aircaster
