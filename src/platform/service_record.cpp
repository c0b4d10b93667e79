#include "platform/service_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/whole_file.h"

namespace aircaster {

namespace {

constexpr unsigned kRecordMode = 0664;

// Milliseconds of a clock that every process shares and that never jumps.
long long bootMs() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

const char* stateName(ServiceState state) {
    switch (state) {
        case ServiceState::Stopped:
            return "stopped";
        case ServiceState::StartPending:
            return "start-pending";
        case ServiceState::StopPending:
            return "stop-pending";
        case ServiceState::Running:
            return "running";
    }
    return "stopped";
}

ServiceState stateFromName(const char* name) {
    for (auto s : {ServiceState::StartPending, ServiceState::StopPending, ServiceState::Running}) {
        if (std::strcmp(name, stateName(s)) == 0) return s;
    }
    return ServiceState::Stopped;
}

struct Status {
    ServiceState state = ServiceState::Stopped;
    pid_t pid = 0;
    long long time = 0;
    bool present = false;
};

Status readStatus(const std::string& path) {
    Status s;
    auto text = readWholeFile(path);
    if (!text) return s;
    char name[32] = {};
    long pid = 0;
    long long time = 0;
    if (std::sscanf(text->c_str(), "state=%31s pid=%ld time=%lld", name, &pid, &time) == 3) {
        s.state = stateFromName(name);
        s.pid = static_cast<pid_t>(pid);
        s.time = time;
        s.present = true;
    }
    return s;
}

// Whether a process holds the write lock on `path`, and the process it wrote into the file
// (0 until it has written it). The text is believed only while the lock is held.
bool lockHeld(const std::string& path, pid_t& holder) {
    holder = 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool held = fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (held) {
        char text[32] = {};
        ssize_t got = pread(fd.get(), text, sizeof text - 1, 0);
        if (got > 0) holder = static_cast<pid_t>(std::strtol(text, nullptr, 10));
    }
    return held;
}

}  // namespace

ServiceRecord::ServiceRecord(std::string folder, std::string name)
    : lockPath_(folder + "/" + name + ".pid"), statusPath_(folder + "/" + name + ".status") {}

bool ServiceRecord::claim(bool* unavailable) {
    if (unavailable) *unavailable = false;
    if (lockFd_.valid()) return true;
    UniqueFd fd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kRecordMode));
    if (!fd.valid()) {
        if (unavailable) *unavailable = true;
        return true;
    }
    fchmod(fd.get(), kRecordMode);
    // The lock belongs to this open file: the system frees it when the process ends, however
    // it ends, and it is neither handed to child programs nor dropped by other opens.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return false;
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd.get(), 0) == 0) {
        ssize_t written = pwrite(fd.get(), pid.data(), pid.size(), 0);
        (void)written;  // the lock, not the text, is what counts
    }
    lockFd_ = std::move(fd);
    return true;
}

void ServiceRecord::writeState(ServiceState state) {
    writeStatus(state, getpid());
}

void ServiceRecord::writeStartPending() {
    writeStatus(ServiceState::StartPending, 0);
}

void ServiceRecord::writeStopped() {
    writeStatus(ServiceState::Stopped, 0);
}

void ServiceRecord::writeStatus(ServiceState state, pid_t pid) {
    char text[128];
    int n = std::snprintf(text, sizeof text, "state=%s\npid=%ld\ntime=%lld\n", stateName(state),
                          static_cast<long>(pid), bootMs());
    replaceFile(statusPath_, std::string(text, static_cast<size_t>(n)), kRecordMode);
}

ServiceRecord::Observed ServiceRecord::observe() const {
    Observed seen;
    Status status = readStatus(statusPath_);
    pid_t holder = 0;
    if (lockHeld(lockPath_, holder)) {
        seen.pid = holder;
        bool own = status.present && holder > 0 && status.pid == holder;
        if (own && status.state == ServiceState::Running) {
            seen.state = ServiceState::Running;
        } else if (own && status.state != ServiceState::StartPending) {
            // Stop pending, or stopped but not yet ended.
            seen.state = ServiceState::StopPending;
        } else {
            seen.state = ServiceState::StartPending;
        }
        return seen;
    }
    if (status.present && status.state == ServiceState::StartPending && status.pid == 0 &&
        bootMs() - status.time < kStartGraceMs) {
        seen.state = ServiceState::StartPending;
    }
    return seen;
}

}  // namespace aircaster
