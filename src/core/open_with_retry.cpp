/*
 * Opens a file, and while another holder's sharing mode is the only obstacle, sleeps on the
 * calling thread and tries again with doubled pauses.
 */
#include "core/open_with_retry.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace aircaster {

SharedFile openWithRetry(const std::string& path, unsigned access, unsigned share,
                         FileCreation creation, int limitMs) {
    int pause = std::max(1, (limitMs + 127) / 256);
    int left = limitMs;
    for (;;) {
        OpenError error = OpenError::None;
        SharedFile file = SharedFile::open(path, access, share, creation, &error);
        if (file.valid() || error != OpenError::SharingViolation) return file;
        // Holds only on the first pass, for a limit of zero or less, which so gets a single try.
        if (left <= 0) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        // The last pause is not shortened to the time left, so a limit of 1000 starts at 4 and
        // sleeps 1020 ms.
        bool lastPause = pause >= left;
        left -= pause;
        pause *= 2;
        if (lastPause) {
            // The pause just taken used up the time; one last try, then give up.
            file = SharedFile::open(path, access, share, creation, &error);
            return file;
        }
    }
}

}  // namespace aircaster
