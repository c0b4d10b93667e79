#pragma once
// The settings store: text values under "Software\Quillmere\Aircaster\SECTION" of the
// machine-wide hive, read afresh every time. Integers are decimal text, booleans "1"/"0".
// Nothing here reports an error: a value that cannot be read gives its default, a write
// that fails leaves the old value.
#include <string>
#include <string_view>

#include "core/setting_names.h"

namespace aircaster {

// Longest text a value or path keeps; longer input is cut, never rejected.
constexpr size_t kMaxText = 259;

enum class SettingsRoot { Machine, User };

// The key path of a settings section: "Software\Quillmere\Aircaster\" + section.
std::string settingsKeyPath(std::string_view section);

std::string readText(std::string_view section, std::string_view key, std::string_view fallback);
// A number of the settings table whose stored value lies outside its range is not used: the
// value in force stays (the last value within the range that this process read for the key,
// else the default), and the activity log says so once per key until the next
// restartSettingNotices.
int readInt(std::string_view section, std::string_view key, int fallback);
// The stored number as it is, outside the table's range too: for a reader that gives such
// values a meaning of its own (the connect page clamps the bitrates it shows).
int readStoredInt(std::string_view section, std::string_view key, int fallback);
bool readBool(std::string_view section, std::string_view key, bool fallback);
// The writes return whether the value was stored; callers that follow the store's
// "failures are silent" rule ignore it.
bool writeText(std::string_view section, std::string_view key, std::string_view value);
bool writeInt(std::string_view section, std::string_view key, int value);
bool writeBool(std::string_view section, std::string_view key, bool value);

// The same through an entry of the settings table (core/setting_names.h).
inline std::string readText(const TextSetting& s) {
    return readText(s.section, s.key, s.fallback);
}
inline int readInt(const IntSetting& s) {
    return readInt(s.section, s.key, s.fallback);
}
inline int readStoredInt(const IntSetting& s) {
    return readStoredInt(s.section, s.key, s.fallback);
}
inline int readInt(const NumberedIntSetting& s, int n) {
    return readInt(s.section, s.key(n), s.fallback);
}
inline bool readBool(const BoolSetting& s) {
    return readBool(s.section, s.key, s.fallback);
}
inline bool writeText(const TextSetting& s, std::string_view value) {
    return writeText(s.section, s.key, value);
}
inline bool writeInt(const IntSetting& s, int value) {
    return writeInt(s.section, s.key, value);
}
inline bool writeBool(const BoolSetting& s, bool value) {
    return writeBool(s.section, s.key, value);
}

// A start or restart of the engine: each stored value outside its range is logged again
// when it is next read.
void restartSettingNotices();

// The display name of live source n: "Name<n>" of section "Live", or "Aircaster Live <n>"
// when that is empty.
std::string liveSourceName(int n);
// What live source n plays now: "Title<n>" of section "Live", or its name when that is empty.
std::string liveSourceTitle(int n);

// The per-user "MainWindow" section; a stored number outside the table's range gives the
// value in force as readInt does.
int readWindowSetting(std::string_view key, int fallback);
bool writeWindowSetting(std::string_view key, int value);

// The same reads and writes on any root and key path.
std::string readValue(SettingsRoot root, std::string_view keyPath, std::string_view name,
                      std::string_view fallback);
bool writeValue(SettingsRoot root, std::string_view keyPath, std::string_view name,
                std::string_view value);
bool deleteValue(SettingsRoot root, std::string_view keyPath, std::string_view name);

// Why the hive of `root` cannot be used as its file is now (unreadable, a link, not UTF-8
// text), with its path, or empty when it can. While it cannot, this process goes on reading
// the values it last read sound, and writes fail.
std::string settingsProblem(SettingsRoot root);
// The same for a write, which also needs the hive's lock file.
std::string settingsWriteProblem(SettingsRoot root);

// Decimal conversion as the store does it: leading blanks, an optional sign, digits up to
// the first other character; no digits give 0.
int parseDecimal(std::string_view text);

// The "Path" of component `name` ("Software\Quillmere\Components\NAME"): the trusted
// machine-wide registrations first, then, in an ordinary user's own processes, the user's
// (core/components.h). Empty and false when it is registered nowhere that is used.
bool componentPath(std::string_view name, std::string& path);
std::string componentKeyPath(std::string_view name);

}  // namespace aircaster
