#pragma once
// The list of recordings: the titles of the MP3 copies in the "High" folder. A recording
// that exists only as a "Low" copy is not listed.
#include <string>
#include <vector>

#include "core/recording_library.h"

namespace aircaster {

// The list control of the recordings page (aircasterctl has one of its own).
class RecordingListView {
public:
    virtual ~RecordingListView() = default;
    virtual void clear() = 0;
    virtual void addTitle(const std::string& title) = 0;
    // The titles the user has selected.
    virtual std::vector<std::string> selectedTitles() = 0;
};

// Clears the list and adds every recording's title.
void refreshRecordingList(RecordingListView& list);

// Deletes the "High" copy of `title` and, only when that succeeded, its "Low" copy. False
// when the "High" copy could not be deleted (or the title names no plain file).
bool removeRecording(const std::string& title);

// Removes every selected recording, then refreshes the list.
void removeRecordings(RecordingListView& list);

}  // namespace aircaster
