/*
 * Takes file locks that conflict with those of the code under test, either on a descriptor of this
 * process or in a spawned child. The child reports through a pipe: one byte means that it has the
 * lock, and the constructor waits for that byte before it returns.
 */
#include "testing/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace aircaster::testing {

HeldFileLocks::HeldFileLocks(const std::string& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    if (!fd_.valid() || flock(fd_.get(), LOCK_EX) != 0) return;
    // Zeroed fields matter here: a length of 0 reaches to the end of the file however far it
    // grows, and open-description locks require a process id of 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held_ = fcntl(fd_.get(), F_OFD_SETLK, &whole) == 0;
}

namespace {

struct HolderContext {
    const char* path;
    int ready;
};

// Runs in the child: only system calls. Tells the parent once the lock is held, then waits
// to be killed.
void holdLock(void* context) {
    const auto* c = static_cast<const HolderContext*>(context);
    int fd = ::open(c->path, O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    // The byte's value is not looked at; its arrival alone says that flock succeeded.
    char x = 'x';
    if (::write(c->ready, &x, 1) != 1) _exit(1);
    for (;;) pause();
}

}  // namespace

LockHoldingProcess::LockHoldingProcess(const std::string& path) {
    ChildPipe ready;
    if (!ready.open()) return;
    HolderContext context{path.c_str(), ready.write.get()};
    SpawnOptions options;
    // The child writes to this descriptor by its number, so it has to stay open in the child.
    options.keep = {ready.write.get()};
    options.childMain = holdLock;
    options.childContext = &context;
    if (spawnProcess(std::move(options), &child_) != 0) return;
    // With the parent's copy closed, a child that exits without the lock ends the pipe, and the
    // read below fails at once instead of running to its limit.
    ready.write.reset();
    uint8_t c = 0;
    holding_ =
        readExact(ready.read.get(), std::span<uint8_t>(&c, 1), {nullptr, 10000}) == FdResult::Done;
}

void LockHoldingProcess::end() {
    if (!child_.valid()) return;
    child_.kill();
    child_.wait(-1);
}

}  // namespace aircaster::testing
