#include "recordings/recording_list.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/folders.h"
#include "recordings/import_files.h"

namespace aircaster {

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
    while (dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() <= extension) continue;
        // Exactly ".mp3": the copies are written so, and the web server looks them up so.
        if (name.substr(name.size() - extension) != kCopyExtension) continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
            continue;
        titles.emplace_back(name.substr(0, name.size() - extension));
    }
    std::sort(titles.begin(), titles.end());
    return titles;
}

void refreshRecordingList(RecordingListView& list) {
    list.clear();
    for (const auto& title : recordingTitles()) list.addTitle(title);
}

bool removeRecording(const std::string& title) {
    if (!isRecordingTitle(title)) return false;
    if (::unlink(copyPath(kHighFolder, title).c_str()) != 0) return false;
    ::unlink(copyPath(kLowFolder, title).c_str());
    return true;
}

void removeRecordings(RecordingListView& list) {
    for (const auto& title : list.selectedTitles()) removeRecording(title);
    refreshRecordingList(list);
}

}  // namespace aircaster
