/*
 * Fills the list control from the library's titles and deletes the copies of recordings, one title
 * or the whole selection.
 */
#include "recordings/recording_list.h"

#include "platform/file_system.h"

namespace aircaster {

void refreshRecordingList(RecordingListView& list) {
    list.clear();
    for (const auto& title : recordingTitles()) list.addTitle(title);
}

bool removeRecording(const std::string& title) {
    if (!isRecordingTitle(title)) return false;
    if (!removeFile(copyPath(kHighFolder, title))) return false;
    // The result is ignored, so a recording without a low copy still counts as removed.
    removeFile(copyPath(kLowFolder, title));
    return true;
}

void removeRecordings(RecordingListView& list) {
    for (const auto& title : list.selectedTitles()) removeRecording(title);
    refreshRecordingList(list);
}

}  // namespace aircaster
