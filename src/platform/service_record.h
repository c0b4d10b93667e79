#pragma once
// The built-in supervisor's record of a service, in a folder of its own that only the service's
// account (and root) may change:
//   NAME.pid     the running service process holds a write lock on it for its whole life and
//                writes its process number into it, so the lock (not a text that may be
//                stale) says whether it lives;
//   NAME.status  the state it reported last, replaced whole at each report;
//   NAME.keeper  the supervisor's keeper, the service's parent, holds a write lock on it while
//                the service lives and writes the service's number into it.
// The supervisor writes "start pending" before the process exists; a start that never makes it
// to a process counts as stopped after a few seconds. A service whose record could not be
// written is still seen through its keeper, or while it listens on its socket.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/service_manager.h"
#include "platform/unique_fd.h"

namespace aircaster {

class ServiceRecord {
public:
    // `socketPath`, when given, is where the live service listens; `serviceUid` the user it
    // runs as, when known (a listener of another user is not the service).
    ServiceRecord(std::string folder, std::string name, std::string socketPath = {},
                  std::optional<uid_t> serviceUid = std::nullopt);
    ServiceRecord(const ServiceRecord&) = delete;
    ServiceRecord& operator=(const ServiceRecord&) = delete;

    // The service process's side. Takes the lock (making the folder, 0755, when it is
    // missing); false when another live process holds it. A folder that cannot be written
    // leaves the record unclaimed, which `unavailable` tells.
    bool claim(bool* unavailable = nullptr);
    bool claimed() const { return lockFd_.valid(); }
    // Records the state this process reports.
    void writeState(ServiceState state);

    // The supervisor's side: a start being made, or one that failed.
    void writeStartPending();
    void writeStopped();

    struct Observed {
        ServiceState state = ServiceState::Stopped;
        pid_t pid = 0;               // the service process, when one lives
        bool withoutRecord = false;  // it runs, but seen only on its socket
    };
    Observed observe() const;

    // The process number the record names, when the system shows that process holding the
    // record's lock (it has the file open with the write lock on it); 0 otherwise.
    pid_t confirmedLockHolder() const;
    // The service process that the supervisor's keeper started and still waits for (its
    // keeper holds the lock on NAME.keeper and wrote the number there), or 0. With `confirm`,
    // the system must show that keeper as its parent holding that lock.
    pid_t keptService(bool confirm) const;
    // The process that listens on the service's socket, as the kernel tells the peer of a
    // connection; 0 when nobody listens there (or it is not of `serviceUid`).
    pid_t socketListener() const;

    // Whether the folder can be believed: with the service's user known, a folder (not a link)
    // of that user or root that no group or other user may write.
    bool folderTrusted() const;
    const std::string& folder() const { return folder_; }
    // The status file's name in the folder, and the text recorded for a state.
    std::string statusName() const { return statusPath_.substr(folder_.size() + 1); }
    std::string keeperName() const { return keeperPath_.substr(folder_.size() + 1); }
    static std::string statusText(ServiceState state, pid_t pid);
    const std::string& lockPath() const { return lockPath_; }

    // Longest time between the supervisor's start and the new process's claim.
    static constexpr int kStartGraceMs = 5000;

private:
    void writeStatus(ServiceState state, pid_t pid);

    std::string folder_;
    std::string lockPath_;
    std::string statusPath_;
    std::string keeperPath_;
    std::string socketPath_;
    std::optional<uid_t> serviceUid_;
    UniqueFd lockFd_;
};

}  // namespace aircaster
