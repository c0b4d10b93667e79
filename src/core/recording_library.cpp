#include "core/recording_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"

namespace aircaster {

std::string copyPath(std::string_view folder, std::string_view title) {
    return joinPath(sharedSubfolder(folder), std::string(title) + std::string(kCopyExtension));
}

bool isRecordingTitle(std::string_view title) {
    return !title.empty() && title != "." && title != ".." &&
           title.find('/') == std::string_view::npos && title.find('\0') == std::string_view::npos;
}

std::vector<std::string> recordingTitles() {
    std::vector<std::string> titles;
    const std::string folder = sharedSubfolder(kHighFolder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return titles;
    const size_t extension = kCopyExtension.size();
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // Exactly ".mp3", and something before it: the copies are written so.
        if (name.size() <= extension || !name.ends_with(kCopyExtension)) continue;
        if (entry->d_type != DT_REG) {
            if (entry->d_type != DT_UNKNOWN) continue;
            struct stat info {};
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(info.st_mode)) {
                continue;
            }
        }
        titles.emplace_back(name.substr(0, name.size() - extension));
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
    const std::string name = "/" + std::string(title) + std::string(kCopyExtension);
    if (!path.ends_with(name)) return std::nullopt;
    return path;
}

std::optional<CopyFacts> describeCopy(std::string_view folder, std::string_view title) {
    auto path = readableCopyPath(folder, title);
    if (!path) return std::nullopt;
    CopyFacts facts;
    facts.path = std::move(*path);
    struct stat info {};
    if (lstat(facts.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    facts.size = static_cast<int64_t>(info.st_size);
    facts.modified = static_cast<int64_t>(info.st_mtim.tv_sec);
    return facts;
}

}  // namespace aircaster
