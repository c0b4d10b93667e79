#pragma once
// The import of recordings: each file is made into two MP3 copies named by its title, a
// "High" one at the broadband bitrate and a "Low" one at the dial-up bitrate, in the shared
// data folder's subfolders; an MP3 whose bitrate is low enough is copied as it is.
#include <string>
#include <vector>

#include "core/progress_pump.h"
#include "core/recording_library.h"

namespace aircaster {

// What an import did, for callers that report it (aircasterctl).
struct ImportOutcome {
    int copiesMade = 0;
    int copiesFailed = 0;
};

// Makes the "High" and then the "Low" copy of every path in turn, line 1 naming the file:
// 0 when all were handled (a failed copy, already reported, moves on to the next), 1 when a
// copy was cancelled, 2 when the window was closed between files.
int importFiles(const std::vector<std::string>& paths, ProgressPump& window,
                ImportOutcome* outcome = nullptr);

// Makes one copy of `path` at `kbps` in `folder`: 0 done, 1 cancelled, 2 failed.
int encodeRecording(const std::string& path, const std::string& folder, int kbps,
                    ProgressPump& window);

}  // namespace aircaster
