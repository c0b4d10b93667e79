#include "recordings/recording_list.h"

#include <unistd.h>

namespace aircaster {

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
