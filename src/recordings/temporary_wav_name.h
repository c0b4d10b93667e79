#pragma once
// The temporary WAV file a decoder writes a recording into before the WAV reader opens it:
// "Temp%d.wav" in the user's private temporary folder, reserved by a lock file of the same
// name with ".lck" that no one else may open while this object lives. The WAV is created
// here, empty and new, before any decoder writes it, so a decoder only ever writes a file of
// ours. It is left behind when the reservation ends; the next import that picks its number
// replaces it.
#include <string>

#include "platform/shared_file.h"

namespace aircaster {

class TemporaryWavName {
public:
    // The most numbers tried before giving up.
    static constexpr int kMaxNumber = 1000;

    TemporaryWavName() = default;
    ~TemporaryWavName();
    TemporaryWavName(const TemporaryWavName&) = delete;
    TemporaryWavName& operator=(const TemporaryWavName&) = delete;

    // Reserves the first free number in `folder` (the user's temporary folder when empty):
    // one whose lock no other import holds and whose WAV either does not exist or is not in
    // use and could be deleted; the WAV is then created anew (mode 0600, exclusively). False
    // when no number up to kMaxNumber was free.
    bool reserve(const std::string& folder = {});
    // Gives the reservation up: the lock file is deleted and closed.
    void release();

    const std::string& path() const { return path_; }
    int number() const { return number_; }

private:
    bool tryNumber(const std::string& folder, int n);

    SharedFile lock_;
    std::string lockPath_;
    std::string path_;
    int number_ = 0;
};

}  // namespace aircaster
