/*
 * Creates, finds and removes the desktop files that start a program at logon. Writing, lookup and
 * removal share autostartEntryPath, so the same folder and name lead to the same file.
 */
#include "platform/autostart_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_tree.h"
#include "platform/whole_file.h"

namespace aircaster {

namespace {

constexpr unsigned kEntryMode = 0644;

}  // namespace

std::string autostartEntryPath(const std::string& folder, std::string_view name) {
    return folder + "/" + std::string(name) + ".desktop";
}

bool autostartEntryExists(const std::string& folder, std::string_view name) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as an entry,
    // matching unlink, which removes the link itself.
    return lstat(autostartEntryPath(folder, name).c_str(), &st) == 0;
}

// Two passes, in this order: the first quotes the word, the second doubles each backslash,
// including those just added. So $ becomes \$ and then \\$, and one backslash ends as four.
std::string desktopExecWord(std::string_view word) {
    std::string quoted = "\"";
    for (char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool writeAutostartEntry(const std::string& folder, std::string_view name,
                         const std::string& program, std::string_view argument) {
    if (!makeFolders(folder, 0755)) return false;
    std::string text = "[Desktop Entry]\nType=Application\nName=Aircaster\n";
    text += "Exec=" + desktopExecWord(program) + " " + std::string(argument) + "\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return replaceFile(autostartEntryPath(folder, name), text, kEntryMode) == 0;
}

bool removeAutostartEntry(const std::string& folder, std::string_view name) {
    return unlink(autostartEntryPath(folder, name).c_str()) == 0 || errno == ENOENT;
}

}  // namespace aircaster
