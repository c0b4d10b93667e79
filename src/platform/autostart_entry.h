#pragma once
// Programs started when a user logs on to a desktop: XDG autostart entries, desktop files in an
// autostart folder (machine-wide /etc/xdg/autostart, or the user's ~/.config/autostart).
#include <string>
#include <string_view>

namespace aircaster {

std::string autostartEntryPath(const std::string& folder, std::string_view name);
bool autostartEntryExists(const std::string& folder, std::string_view name);
// Writes folder/NAME.desktop whole, starting `program` with `argument`; false when the folder
// or the file could not be written.
bool writeAutostartEntry(const std::string& folder, std::string_view name,
                         const std::string& program, std::string_view argument);
// True when the entry is absent afterwards.
bool removeAutostartEntry(const std::string& folder, std::string_view name);

// One word of an Exec line as the desktop entry format reads it: in double quotes with ", `, $
// and \ escaped, % doubled, and then the file's own escaping of backslashes.
std::string desktopExecWord(std::string_view word);

}  // namespace aircaster
