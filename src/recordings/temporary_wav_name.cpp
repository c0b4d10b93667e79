#include "recordings/temporary_wav_name.h"

#include <cerrno>

#include "core/folders.h"
#include "platform/file_system.h"
#include "platform/safe_file.h"

namespace aircaster {

namespace {

// The temporary WAV is this user's alone.
constexpr unsigned kWavMode = 0600;

// Whether the open file is still the one linked at `path`: a lock file that its holder
// deleted between our open and our lock is not a reservation.
bool stillLinked(const SharedFile& file, const std::string& path) {
    const std::optional<FileFacts> opened = openFileFacts(file.fd());
    return opened && opened->isRegularFile() && stillLinkedAt(file.fd(), path);
}

}  // namespace

TemporaryWavName::~TemporaryWavName() {
    release();
}

void TemporaryWavName::release() {
    if (lock_.valid()) {
        // Deleted before it is closed, so that no one can take the lock of a file on its way
        // out and then find a new file of the same name reserved by someone else.
        removeFile(lockPath_);
        lock_.close();
    }
    lockPath_.clear();
    path_.clear();
    number_ = 0;
}

bool TemporaryWavName::reserve(const std::string& folder) {
    release();
    const std::string where = folder.empty() ? temporaryFolder() : folder;
    for (int n = 1; n <= kMaxNumber; ++n) {
        if (tryNumber(where, n)) return true;
    }
    return false;
}

bool TemporaryWavName::tryNumber(const std::string& folder, int n) {
    const std::string stem = joinPath(folder, "Temp" + std::to_string(n));
    const std::string lockPath = stem + ".lck";
    const std::string wavPath = stem + ".wav";

    // The lock: open for writing, shared with nobody. A link is never followed, so the
    // lock cannot be pointed at another file.
    OpenError error = OpenError::None;
    SharedFile lock = SharedFile::open(lockPath, kAccessRead | kAccessWrite, kShareNone,
                                       FileCreation::OpenAlways, &error, kOpenNoFollow);
    if (!lock.valid()) {
        // A link in the lock's place is removed, so the number is free again next time.
        if (error == OpenError::Other) removeFile(lockPath);
        return false;
    }
    if (!stillLinked(lock, lockPath)) return false;

    const std::optional<FileFacts> there = entryFacts(wavPath);
    if (!there) {
        if (errno != ENOENT) return false;
    } else {
        if (there->isRegularFile()) {
            // In use when another holder has it open (a reader of an earlier import).
            error = OpenError::None;
            SharedFile existing =
                SharedFile::open(wavPath, kAccessRead, kShareNone, FileCreation::OpenExisting,
                                 &error, kOpenNoFollow);
            if (!existing.valid() && error == OpenError::SharingViolation) {
                removeFile(lockPath);
                return false;
            }
        }
        // Anything else in the WAV's place (a link, a folder) is deleted; what cannot be
        // deleted leaves the number to the next try.
        if (!removeFile(wavPath) && errno != ENOENT) {
            removeFile(lockPath);
            return false;
        }
    }
    // The decoder is given a file we made, never a name to create: whatever appears under
    // the name meanwhile makes the creation fail and the number go to the next try.
    UniqueFd created = createExclusiveFile(wavPath, kWavMode);
    if (!created.valid()) {
        removeFile(lockPath);
        return false;
    }
    lock_ = std::move(lock);
    lockPath_ = lockPath;
    path_ = wavPath;
    number_ = n;
    return true;
}

}  // namespace aircaster
