/*
 * Gathers open events from an inotify descriptor. The kernel queues them from construction on, and
 * count() drains the queue without waiting and adds to a running total.
 */
#include "testing/open_counter.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace aircaster::testing {

OpenCounter::OpenCounter(const char* path) : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (watch_.valid() && inotify_add_watch(watch_.get(), path, IN_OPEN) < 0) watch_.reset();
}

int OpenCounter::count() {
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while (watch_.valid() && (n = ::read(watch_.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The kernel can also queue events nobody asked for, such as the watch's own removal,
            // so the mask is checked.
            if (event->mask & IN_OPEN) ++count_;
            // Events vary in size: a fixed header, then len bytes of name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return count_;
}

}  // namespace aircaster::testing
