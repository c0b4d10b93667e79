#include "platform/service_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/local_socket.h"
#include "platform/whole_file.h"

namespace aircaster {

namespace {

// Readable by everyone (the state is no secret); written by the service and the supervisor only.
constexpr unsigned kRecordMode = 0644;
constexpr unsigned kRecordFolderMode = 0755;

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
// (0 until it has written it). The text is believed only while the lock is held, and only as
// a report: a process to signal is confirmed by confirmedLockHolder.
bool lockHeld(const std::string& path, pid_t& holder) {
    holder = 0;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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

// Whether the open file `fd` of process `pid` holds a write lock of its own (an open file
// description lock, as claim takes it): its fdinfo lists the locks of that open file.
bool descriptorHoldsWriteLock(pid_t pid, const char* fd) {
    std::string path = "/proc/" + std::to_string(pid) + "/fdinfo/" + fd;
    auto info = readWholeFile(path);
    if (!info) return false;
    size_t at = 0;
    while ((at = info->find("lock:", at)) != std::string::npos) {
        size_t end = info->find('\n', at);
        std::string line = info->substr(at, end == std::string::npos ? end : end - at);
        if (line.find("OFDLCK") != std::string::npos && line.find("WRITE") != std::string::npos)
            return true;
        at += 5;
    }
    return false;
}

}  // namespace

ServiceRecord::ServiceRecord(std::string folder, std::string name, std::string socketPath,
                             std::optional<uid_t> serviceUid)
    : folder_(folder),
      lockPath_(folder + "/" + name + ".pid"),
      statusPath_(folder + "/" + name + ".status"),
      keeperPath_(folder + "/" + name + ".keeper"),
      socketPath_(std::move(socketPath)),
      serviceUid_(serviceUid) {}

bool ServiceRecord::claim(bool* unavailable) {
    if (unavailable) *unavailable = false;
    if (lockFd_.valid()) return true;
    // A service started by hand makes its own folder; the supervisor makes it for the account.
    if (mkdir(folder_.c_str(), kRecordFolderMode) != 0 && errno != EEXIST) {
        if (unavailable) *unavailable = true;
        return true;
    }
    UniqueFd fd(::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kRecordMode));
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

std::string ServiceRecord::statusText(ServiceState state, pid_t pid) {
    char text[128];
    int n = std::snprintf(text, sizeof text, "state=%s\npid=%ld\ntime=%lld\n", stateName(state),
                          static_cast<long>(pid), bootMs());
    return std::string(text, static_cast<size_t>(n));
}

void ServiceRecord::writeStatus(ServiceState state, pid_t pid) {
    replaceFile(statusPath_, statusText(state, pid), kRecordMode);
}

bool ServiceRecord::folderTrusted() const {
    if (!serviceUid_) return true;
    struct stat st {};
    return lstat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_uid == *serviceUid_ || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

ServiceRecord::Observed ServiceRecord::observe() const {
    Observed seen;
    // A folder that another user could have made says nothing about the service.
    bool trusted = folderTrusted();
    Status status = trusted ? readStatus(statusPath_) : Status{};
    pid_t holder = 0;
    if (trusted && lockHeld(lockPath_, holder)) {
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
        return seen;
    }
    // No record, yet a service may run that could not write one: its keeper says so, or it
    // still listens.
    if (pid_t kept = trusted ? keptService(false) : 0) {
        seen.state = ServiceState::Running;
        seen.pid = kept;
        seen.withoutRecord = true;
    } else if (pid_t listener = socketListener()) {
        seen.state = ServiceState::Running;
        seen.pid = listener;
        seen.withoutRecord = true;
    }
    return seen;
}

namespace {

// The process number written at the start of the open file `fd`, or 0.
pid_t numberIn(int fd) {
    char text[32] = {};
    ssize_t got = pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    if (pid <= 0 || pid > 0x3FFFFFFF || (*end != '\n' && *end != '\0')) return 0;
    return static_cast<pid_t>(pid);
}

// Whether `pid` has the file `file` open with a write lock on that open file.
bool holdsLockOn(pid_t pid, const struct stat& file) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = opendir(fds.c_str());
    if (!folder) return false;
    bool held = false;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        struct stat open {};
        if (stat((fds + "/" + entry->d_name).c_str(), &open) != 0) continue;
        if (open.st_dev != file.st_dev || open.st_ino != file.st_ino) continue;
        if (descriptorHoldsWriteLock(pid, entry->d_name)) {
            held = true;
            break;
        }
    }
    closedir(folder);
    return held;
}

// The parent of a live process (not a zombie), or 0.
pid_t liveParentOf(pid_t pid) {
    auto stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0;
    size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 4 >= stat->size()) return 0;
    char state = (*stat)[close + 2];
    if (state == 'Z' || state == 'X') return 0;
    return static_cast<pid_t>(std::strtol(stat->c_str() + close + 4, nullptr, 10));
}

}  // namespace

pid_t ServiceRecord::confirmedLockHolder() const {
    if (!folderTrusted()) return 0;
    UniqueFd fd(::open(lockPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat record {};
    if (!fd.valid() || fstat(fd.get(), &record) != 0 || !S_ISREG(record.st_mode)) return 0;
    // The named process must have this very file open, with the lock on that open file.
    pid_t pid = numberIn(fd.get());
    return pid > 0 && holdsLockOn(pid, record) ? pid : 0;
}

pid_t ServiceRecord::keptService(bool confirm) const {
    if (!folderTrusted()) return 0;
    pid_t named = 0;
    if (!lockHeld(keeperPath_, named) || named <= 0) return 0;
    pid_t keeper = liveParentOf(named);
    if (keeper <= 0) return 0;
    if (!confirm) return named;
    // The keeper is the named process's parent, and holds the lock on this very file.
    UniqueFd fd(::open(keeperPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat file {};
    if (!fd.valid() || fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode)) return 0;
    if (numberIn(fd.get()) != named || !holdsLockOn(keeper, file)) return 0;
    return named;
}

pid_t ServiceRecord::socketListener() const {
    if (socketPath_.empty()) return 0;
    auto peer = localSocketPeer(socketPath_);
    if (!peer || peer->pid <= 0) return 0;
    if (serviceUid_ && peer->uid != *serviceUid_) return 0;
    return peer->pid;
}

}  // namespace aircaster
