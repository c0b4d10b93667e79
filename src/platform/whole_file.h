#pragma once
// Small files read and written whole. A write goes to a temporary file beside the target that
// then replaces it, so a reader sees the old text or the new one, never a part.
#include <cstdint>
#include <optional>
#include <string>

namespace aircaster {

std::optional<std::string> readWholeFile(const std::string& path);
// Replaces `path` with `text` (mode `mode`) through a fresh temporary file made exclusively
// beside it and renamed over it: a link at `path` or at any temporary name is replaced or
// avoided, never written through. The file's data reach the disk before the rename; with
// FileAndFolder the folder is synced after it as well, so that the new name itself survives a
// crash. 0, or the error number of the step that failed.
enum class ReplaceSync : uint8_t { File, FileAndFolder };
int replaceFile(const std::string& path, const std::string& text, unsigned mode,
                ReplaceSync sync = ReplaceSync::File);

}  // namespace aircaster
