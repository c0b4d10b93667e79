#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.h"
#include "platform/file_lock.h"

namespace aircaster {

namespace {

// Lock bytes far beyond any real file's end. A holder takes a shared lock on the byte of
// each access it has and of each access it refuses to share; a newcomer's wishes conflict
// with a holder's when some holder locked the byte the newcomer's wish is checked against.
constexpr off_t kLockBase = 0x7FFFFFFF00000000LL;
constexpr off_t kHasRead = kLockBase + 0;
constexpr off_t kHasWrite = kLockBase + 1;
constexpr off_t kDeniesRead = kLockBase + 2;
constexpr off_t kDeniesWrite = kLockBase + 3;
// The longest wait for the lock that makes the sharing check one opener's at a time.
constexpr int kCheckLockLimitMs = 100;

bool byteLockedByOthers(int fd, off_t byte) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = byte;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    return probe.l_type != F_UNLCK;
}

bool lockByte(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

OpenError errorFromErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR:
            return OpenError::NotFound;
        case EEXIST:
            return OpenError::Exists;
        case EACCES:
        case EPERM:
        case EROFS:
            return OpenError::Denied;
        default:
            return OpenError::Other;
    }
}

}  // namespace

void SharedFile::close() {
    fd_.reset();
    lockFd_.reset();
}

SharedFile SharedFile::open(const std::string& path, unsigned access, unsigned share,
                            FileCreation creation, OpenError* error, unsigned options) {
    OpenError dummy;
    OpenError& err = error ? *error : dummy;
    err = OpenError::None;

    int flags = O_CLOEXEC;
    if (options & kOpenNoFollow) flags |= O_NOFOLLOW;
    bool wantRead = access & kAccessRead;
    bool wantWrite = access & kAccessWrite;
    flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (creation) {
        case FileCreation::CreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case FileCreation::CreateAlways:
        case FileCreation::OpenAlways:
            flags |= O_CREAT;
            break;
        case FileCreation::OpenExisting:
        case FileCreation::TruncateExisting:
            break;
    }
    SharedFile file;
    file.fd_.reset(::open(path.c_str(), flags, 0644));
    if (!file.fd_.valid()) {
        err = errorFromErrno(errno);
        return {};
    }
    int lockFd = file.fd_.get();
    if (!wantRead) {
        // Shared locks need a readable description; a write-only opener keeps one beside.
        file.lockFd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (flags & O_NOFOLLOW)));
        lockFd = file.lockFd_.get();
    }
    if (lockFd >= 0) {
        // One opener at a time checks and takes its locks, so two cannot both pass the check.
        // Our own openers hold this only for the check; one that holds it for longer is not
        // ours, and is not waited for beyond a short limit.
        const bool serialised = flockWithLimit(lockFd, LOCK_EX, kCheckLockLimitMs);
        bool conflict = (wantRead && byteLockedByOthers(lockFd, kDeniesRead)) ||
                        (wantWrite && byteLockedByOthers(lockFd, kDeniesWrite)) ||
                        (!(share & kShareRead) && byteLockedByOthers(lockFd, kHasRead)) ||
                        (!(share & kShareWrite) && byteLockedByOthers(lockFd, kHasWrite));
        if (!conflict) {
            if (wantRead) lockByte(lockFd, kHasRead);
            if (wantWrite) lockByte(lockFd, kHasWrite);
            if (!(share & kShareRead)) lockByte(lockFd, kDeniesRead);
            if (!(share & kShareWrite)) lockByte(lockFd, kDeniesWrite);
        }
        if (serialised) flock(lockFd, LOCK_UN);
        if (conflict) {
            err = OpenError::SharingViolation;
            return {};
        }
    }
    if (creation == FileCreation::CreateAlways || creation == FileCreation::TruncateExisting) {
        if (ftruncate(file.fd_.get(), 0) != 0) {
            err = errorFromErrno(errno);
            return {};
        }
    }
    return file;
}

long SharedFile::read(std::span<uint8_t> data) {
    for (;;) {
        ssize_t n = ::read(fd_.get(), data.data(), data.size());
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

bool SharedFile::write(std::span<const uint8_t> data) {
    return writeAll(fd_.get(), data) == FdResult::Done;
}

int64_t SharedFile::seek(int64_t offset, SeekFrom from) {
    const int whence = from == SeekFrom::Start     ? SEEK_SET
                       : from == SeekFrom::Current ? SEEK_CUR
                                                   : SEEK_END;
    return static_cast<int64_t>(lseek(fd_.get(), static_cast<off_t>(offset), whence));
}

int64_t SharedFile::size() const {
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace aircaster
