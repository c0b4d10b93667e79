#pragma once
// The import of recordings: each file is made into two MP3 copies named by its title, a
// "High" one at the broadband bitrate and a "Low" one at the dial-up bitrate, in the shared
// data folder's subfolders; an MP3 whose bitrate is low enough is copied as it is.
#include <string>
#include <vector>

#include "core/progress_pump.h"
#include "core/recording_library.h"

namespace aircaster {

// What an import did, for callers that report it (aircasterctl): the copies put in place, and
// those that were not (both of a title whose copies did not all complete).
struct ImportOutcome {
    int copiesMade = 0;
    int copiesFailed = 0;
};

// Makes the "High" and the "Low" copy of every path in turn, line 1 naming the file. The
// copies are written under new names of their own and put in place together once both are
// complete, so a title changes whole or not at all: a cancel or a failure (already reported)
// leaves it as it was, or absent. A file whose title is refused (titleRefusal) is reported
// and fails. Each reason a file fails for is shown once, however many copies it fails. Done when
// all were handled (a failed file moves on to the next), Cancelled when a copy was cancelled,
// Failed when the window was closed between files.
TaskResult importFiles(const std::vector<std::string>& paths, ProgressPump& window,
                       ImportOutcome* outcome = nullptr);

// Why `path` cannot be imported under its title, or empty when it can: a title that is not a
// plain name, holds a backslash (which no request for a recording may name), or is too long
// for its copies' paths, which would be cut and lose their extension.
std::string titleRefusal(const std::string& path);

// Whether a recording of `title` exists: its "High" copy, by which it is listed.
bool recordingExists(const std::string& title);

// Makes one copy of `path` at `kbps` in `folder`, put in place only when it is complete:
// Done, Cancelled or Failed.
TaskResult encodeRecording(const std::string& path, const std::string& folder, int kbps,
                           ProgressPump& window);

}  // namespace aircaster
