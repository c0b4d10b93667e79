/*
 * Turns recording titles into the paths and facts of their MP3 copies. A title passes through
 * readableCopyPath into describeCopy, and the resulting facts let copySeconds decide whether a
 * remembered duration still holds. The installed reader and the duration cache are shared by the
 * whole process, the first as an atomic pointer and the second under a mutex.
 */
#include "core/recording_library.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/regular_file.h"

namespace aircaster {

// The path may come back cut at joinPath's length limit; readableCopyPath is the variant that
// notices.
std::string copyPath(std::string_view folder, std::string_view title) {
    return joinPath(sharedSubfolder(folder), std::string(title) + std::string(kCopyExtension));
}

bool isRecordingTitle(std::string_view title) {
    // A slash, "." or ".." could lead to another folder, and a NUL would end the path early in a
    // system call.
    return !title.empty() && title != "." && title != ".." &&
           title.find('/') == std::string_view::npos && title.find('\0') == std::string_view::npos;
}

std::vector<std::string> recordingTitles() {
    std::vector<std::string> titles;
    const size_t extension = kCopyExtension.size();
    for (const std::string& name : regularFileNames(sharedSubfolder(kHighFolder))) {
        // Exactly ".mp3", and something before it: the copies are written so.
        if (name.size() <= extension || !name.ends_with(kCopyExtension)) continue;
        titles.push_back(name.substr(0, name.size() - extension));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::string_view copyFolderForKbps(int kbps) {
    return kbps < readInt(setting::kBroadBandKbps) ? kLowFolder : kHighFolder;
}

std::optional<std::string> readableCopyPath(std::string_view folder, std::string_view title) {
    if (!isRecordingTitle(title)) return std::nullopt;
    std::string path = copyPath(folder, title);
    // A path cut by joinPath has lost the end of this text, for instance ending in ".mp", so
    // comparing the end finds it. The leading slash makes the whole name count.
    const std::string name = "/" + std::string(title) + std::string(kCopyExtension);
    if (!path.ends_with(name)) return std::nullopt;
    return path;
}

std::optional<CopyFacts> describeCopy(std::string_view folder, std::string_view title) {
    auto path = readableCopyPath(folder, title);
    if (!path) return std::nullopt;
    std::optional<FileFacts> file = regularFileFacts(*path);
    if (!file) return std::nullopt;
    CopyFacts facts;
    facts.path = std::move(*path);
    facts.size = file->size;
    facts.modified = file->modified;
    return facts;
}

namespace {

std::atomic<Mp3SecondsReader> secondsReader{nullptr};

struct KnownSeconds {
    int64_t size = 0;
    int64_t modified = 0;
    // An empty value is remembered as well, so an unreadable copy is not read again until its size
    // or time changes.
    std::optional<int64_t> seconds;
};

// Copies whose seconds were read, by path; a feed asks for every copy at each request.
struct SecondsCache {
    std::mutex lock;
    std::map<std::string, KnownSeconds> known;
};

SecondsCache& secondsCache() {
    static SecondsCache cache;
    return cache;
}

}  // namespace

void setMp3SecondsReader(Mp3SecondsReader reader) {
    secondsReader.store(reader);
    // Durations and failures remembered from the previous reader must not answer for the new one.
    std::lock_guard<std::mutex> guard(secondsCache().lock);
    secondsCache().known.clear();
}

std::optional<int64_t> copySeconds(const CopyFacts& copy) {
    // Loaded once, so that the null check and the call below use the same pointer even if another
    // thread installs a reader meanwhile.
    Mp3SecondsReader reader = secondsReader.load();
    if (reader == nullptr) return std::nullopt;
    SecondsCache& cache = secondsCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto found = cache.known.find(copy.path);
        if (found != cache.known.end() && found->second.size == copy.size &&
            found->second.modified == copy.modified) {
            return found->second.seconds;
        }
    }
    // Read without the lock, so a slow file does not hold up lookups of other copies. Two threads
    // may then read the same copy at once, and the later one to finish overwrites the entry.
    std::optional<int64_t> seconds = reader(copy.path);
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.known[copy.path] = {copy.size, copy.modified, seconds};
    return seconds;
}

}  // namespace aircaster
