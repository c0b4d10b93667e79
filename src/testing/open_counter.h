#pragma once
// Counts the openings of one file, executions included (the kernel opens a program to run
// it, even one it then refuses to run), so a test can wait for a program's next attempt.
#include "platform/unique_fd.h"

namespace aircaster::testing {

class OpenCounter {
public:
    // Watches the file at `path`, which must exist; valid() is false when it cannot.
    explicit OpenCounter(const char* path);
    bool valid() const { return watch_.valid(); }
    // The openings seen since the watch began.
    int count();

private:
    UniqueFd watch_;
    int count_ = 0;
};

}  // namespace aircaster::testing
