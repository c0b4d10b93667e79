#pragma once
// A settings hive: named keys holding named text values, kept in one human-readable text
// file. Every read looks at the file afresh (a parse is reused only while the file's identity
// and change time are the same); every write is a read-modify-write under an advisory lock
// that replaces the file atomically, so a crash never leaves a half-written hive and two
// processes writing at once never lose each other's values.
//
// The file looks like this; names and values are quoted, with \\, \", \n, \r, \t and \xHH
// escapes for every byte that would not survive a text line:
//   [Software\Quillmere\Aircaster\Settings]
//   "DialUpKBPS"="24"
// Key paths and value names compare without regard to ASCII case. Lines that cannot be
// parsed are kept as they are and otherwise ignored.
//
// The file is UTF-8 text. One that cannot be used (unreadable, a symbolic link, not a regular
// file, holding a NUL byte or bytes that are not UTF-8) changes nothing in a process that read
// it sound before: its reads go on giving the values of that last good version, and problem()
// says why the file is not taken. A process that never saw it sound reads no values. Writes to
// such a hive fail and leave it as it is.
#include <optional>
#include <string>
#include <string_view>

namespace aircaster {

class SettingsHive {
public:
    explicit SettingsHive(std::string path);

    const std::string& path() const { return path_; }

    // The value, or nothing when the key or the value is missing or the file is unreadable.
    std::optional<std::string> read(std::string_view keyPath, std::string_view name) const;
    // Why the file as it is now cannot be used, or nothing when it can (a missing file can: it
    // holds no values yet).
    std::optional<std::string> problem() const;
    // Why a write cannot be made now: problem(), or a lock file that is a link or not a regular
    // file (which is never followed), or nothing.
    std::optional<std::string> writeProblem() const;
    // Stores a value, creating the key; false when the file could not be replaced.
    bool write(std::string_view keyPath, std::string_view name, std::string_view value) const;
    // Removes a value; true when it is absent afterwards.
    bool remove(std::string_view keyPath, std::string_view name) const;

    // The same lookup and change on a hive's text held in memory, for a file that its caller
    // reads and replaces by other means: the value (or nothing), and the text with the value
    // stored or removed (every other line kept as it was).
    static std::optional<std::string> readFromText(std::string_view text, std::string_view keyPath,
                                                   std::string_view name);
    static std::string writeToText(std::string_view text, std::string_view keyPath,
                                   std::string_view name, std::string_view value);
    static std::string removeFromText(std::string_view text, std::string_view keyPath,
                                      std::string_view name);

    // The text form of a value or name, and back; exposed for tests.
    static std::string quote(std::string_view raw);
    static std::optional<std::string> unquote(std::string_view quoted, size_t* consumed);

private:
    std::string path_;
};

}  // namespace aircaster
