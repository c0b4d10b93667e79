#pragma once
// The recording library in the shared data folder: every recording is a title with two MP3
// copies of the same name, a "High" one at the broadband bitrate and a "Low" one at the
// dial-up bitrate. A recording is listed by its "High" copy; a request for fewer kbit/s than
// the broadband bitrate is served from "Low".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aircaster {

// The copies' folders (subfolders of the shared data folder) and file extension.
inline constexpr std::string_view kHighFolder = "High";
inline constexpr std::string_view kLowFolder = "Low";
inline constexpr std::string_view kCopyExtension = ".mp3";

// The path of a title's copy in one of those folders (created when missing).
std::string copyPath(std::string_view folder, std::string_view title);

// Whether `title` can name a recording's copy: a plain file name, so that no title reaches
// outside the copies' folders.
bool isRecordingTitle(std::string_view title);

// The titles of the regular "*.mp3" files in the "High" folder (links and other kinds of
// entry are not recordings), sorted by their bytes.
std::vector<std::string> recordingTitles();

// The folder whose copy serves a request for `kbps`: "Low" below the broadband bitrate
// (setting "BroadBandKBPS"), otherwise "High".
std::string_view copyFolderForKbps(int kbps);

// The path of a title's copy for a reader: none when the title is not a plain name, or its
// path would be cut at the length limit (and so name some other file).
std::optional<std::string> readableCopyPath(std::string_view folder, std::string_view title);

// What the file system says of one copy.
struct CopyFacts {
    std::string path;
    int64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
};

// The facts of a title's copy in `folder`; none when the title is not a plain name or the
// copy is not a regular file (a link is not followed).
std::optional<CopyFacts> describeCopy(std::string_view folder, std::string_view title);

// Whole seconds of sound in an MP3 file, none when it cannot be read. The MP3 reader lives
// above this room, so the program that serves the library installs it; until then no
// duration is known.
using Mp3SecondsReader = std::optional<int64_t> (*)(const std::string& path);
void setMp3SecondsReader(Mp3SecondsReader reader);
// The seconds of sound of a copy, read once per state of the file (its size and time).
std::optional<int64_t> copySeconds(const CopyFacts& copy);

}  // namespace aircaster
