#pragma once
// The built-in supervisor's record of a service, kept in the machine's runtime folder:
//   NAME.pid     the running service process holds a write lock on it for its whole life and
//                writes its process number into it, so the lock (not a text that may be
//                stale) says whether it lives;
//   NAME.status  the state it reported last, replaced whole at each report.
// The supervisor writes "start pending" before the process exists; a start that never makes it
// to a process counts as stopped after a few seconds.
#include <sys/types.h>

#include <string>

#include "platform/service_manager.h"
#include "platform/unique_fd.h"

namespace aircaster {

class ServiceRecord {
public:
    ServiceRecord(std::string folder, std::string name);
    ServiceRecord(const ServiceRecord&) = delete;
    ServiceRecord& operator=(const ServiceRecord&) = delete;

    // The service process's side. Takes the lock; false when another live process holds it.
    // A folder that cannot be written leaves the record unclaimed, which `unavailable` tells.
    bool claim(bool* unavailable = nullptr);
    bool claimed() const { return lockFd_.valid(); }
    // Records the state this process reports.
    void writeState(ServiceState state);

    // The supervisor's side: a start being made, or one that failed.
    void writeStartPending();
    void writeStopped();

    struct Observed {
        ServiceState state = ServiceState::Stopped;
        pid_t pid = 0;  // the service process, when one lives
    };
    Observed observe() const;

    // Longest time between the supervisor's start and the new process's claim.
    static constexpr int kStartGraceMs = 5000;

private:
    void writeStatus(ServiceState state, pid_t pid);

    std::string lockPath_;
    std::string statusPath_;
    UniqueFd lockFd_;
};

}  // namespace aircaster
