#pragma once
// The length of a recording's MP3 copy, for the feeds' durations.
#include <cstdint>
#include <optional>
#include <string>

namespace aircaster {

// Whole seconds (rounded) of the MP3 file at `path`, from its Xing/Info/VBRI header or its
// bitrate; none when it is no MP3 the built-in reader opens.
std::optional<int64_t> mp3FileSeconds(const std::string& path);

// Installs mp3FileSeconds as the recording library's reader of copy durations.
void installCopySecondsReader();

}  // namespace aircaster
