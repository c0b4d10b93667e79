/*
 * Reads and writes settings as text in a machine-wide or a per-user hive, and turns that text into
 * numbers and flags. The typed readers end in readValue, which picks the hive by root and cuts the
 * text; the typed writers end in writeValue. Numbers read by readInt and readWindowSetting also
 * pass through numberInForce, which remembers the last good number for a key so that a bad stored
 * one does not take effect. That memory belongs to the process, is shared by its threads under one
 * lock, and is never written to the store.
 */
#include "core/settings.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "core/activity_log.h"
#include "core/components.h"
#include "core/folders.h"
#include "platform/ascii_text.h"
#include "platform/settings_hive.h"

namespace aircaster {

namespace {

constexpr std::string_view kSettingsRoot = "Software\\Quillmere\\Aircaster\\";
constexpr std::string_view kComponentsRoot = "Software\\Quillmere\\Components\\";

SettingsHive hiveFor(SettingsRoot root) {
    return SettingsHive(root == SettingsRoot::Machine ? machineHivePath() : userHivePath());
}

// Applied on reading, to a fallback as well as to stored text. writeValue passes its text on
// whole, so 300 characters can be written and 259 come back.
std::string cut(std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

// The last value within its range read for each number of the table, and the keys whose
// value outside the range was logged since the last restart of the notices. Keyed on the
// root and the section and key in lower case.
struct InForce {
    std::mutex lock;
    std::map<std::string, int> lastGood;
    // A later good value does not take a key out again: 70000, 8000, 70000 for a port gives one
    // log line until the set is cleared.
    std::set<std::string> noticed;
};

InForce& inForce() {
    static InForce* state = new InForce;  // never destroyed: read by threads up to the end
    return *state;
}

// The root comes first so that equal names in the two hives stay apart. Lower case matches
// findSetting, which ignores case: "WebAccess", "ServerPort" and "webaccess", "serverport" both
// give "machine/webaccess/serverport".
std::string inForceKey(SettingsRoot root, std::string_view section, std::string_view key) {
    std::string id = root == SettingsRoot::User ? "user/" : "machine/";
    for (std::string_view part : {section, std::string_view("/"), key}) {
        id += asciiLowered(part);
    }
    return id;
}

// The number a stored text gives, kept to the table's range for a key the table holds.
int numberInForce(SettingsRoot root, std::string_view section, std::string_view key,
                  const std::string& text, int fallback) {
    const int value = parseDecimal(text);
    const setting::SettingInfo* info = setting::findSetting(section, key);
    // Flags, texts and keys outside the table have no range to hold to, so their number goes back
    // as parsed and is not remembered.
    if (!info || info->kind != setting::SettingKind::WholeNumber) return value;
    const std::string id = inForceKey(root, section, key);
    InForce& state = inForce();
    int used = fallback;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        // For a port of 1 to 65535, a stored 8000 is remembered and returned; a later 70000 then
        // gives 8000. Had no good value been read before, the caller's fallback would be used,
        // which is neither checked nor remembered.
        if (setting::inRange(*info, value)) {
            state.lastGood[id] = value;
            return value;
        }
        auto last = state.lastGood.find(id);
        if (last != state.lastGood.end()) used = last->second;
        // insert tells whether the id was new, so of several threads meeting the same bad value
        // just one goes on to log it.
        if (!state.noticed.insert(id).second) return used;
    }
    // Logged outside the lock: the log may read settings of its own.
    logFormattedError("Setting %.*s %.*s is \"%s\", outside %s; %d stays in force",
                      static_cast<int>(section.size()), section.data(),
                      static_cast<int>(key.size()), key.data(), text.c_str(),
                      setting::rangeText(*info).c_str(), used);
    return used;
}

}  // namespace

void restartSettingNotices() {
    InForce& state = inForce();
    std::lock_guard<std::mutex> guard(state.lock);
    // The last good values stay, so a restart repeats the log line but does not change the number
    // in force.
    state.noticed.clear();
}

std::string settingsKeyPath(std::string_view section) {
    return std::string(kSettingsRoot) + std::string(section);
}

std::string componentKeyPath(std::string_view name) {
    return std::string(kComponentsRoot) + std::string(name);
}

std::string readValue(SettingsRoot root, std::string_view keyPath, std::string_view name,
                      std::string_view fallback) {
    auto value = hiveFor(root).read(keyPath, name);
    // The fallback stands in only when the hive yields no value; an empty text it yields is
    // returned as empty.
    return cut(value ? *value : std::string(fallback));
}

bool writeValue(SettingsRoot root, std::string_view keyPath, std::string_view name,
                std::string_view value) {
    return hiveFor(root).write(keyPath, name, value);
}

bool deleteValue(SettingsRoot root, std::string_view keyPath, std::string_view name) {
    return hiveFor(root).remove(keyPath, name);
}

std::string settingsProblem(SettingsRoot root) {
    SettingsHive hive = hiveFor(root);
    auto problem = hive.problem();
    return problem ? hive.path() + " " + *problem : std::string();
}

std::string settingsWriteProblem(SettingsRoot root) {
    SettingsHive hive = hiveFor(root);
    auto problem = hive.writeProblem();
    return problem ? hive.path() + " " + *problem : std::string();
}

int parseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // A sign with no digits after it leaves the value at 0.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate in 64 bits and saturate, so 300 digits cannot overflow.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above the largest int so that -2147483648 can still be reached; the
        // positive end is trimmed after the sign is applied. From the cap, one more digit gives at
        // most 21474836489, which fits 64 bits.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

std::string readText(std::string_view section, std::string_view key, std::string_view fallback) {
    return readValue(SettingsRoot::Machine, settingsKeyPath(section), key, fallback);
}

int readInt(std::string_view section, std::string_view key, int fallback) {
    // Reading with an empty fallback makes a missing value and a stored empty text look alike, and
    // both give the default.
    std::string text = readText(section, key, "");
    return text.empty() ? fallback
                        : numberInForce(SettingsRoot::Machine, section, key, text, fallback);
}

int readStoredInt(std::string_view section, std::string_view key, int fallback) {
    // Neither uses nor updates the last good value, so a number read here never becomes the one in
    // force for readInt.
    std::string text = readText(section, key, "");
    return text.empty() ? fallback : parseDecimal(text);
}

bool readBool(std::string_view section, std::string_view key, bool fallback) {
    std::string text = readText(section, key, "");
    // Just the first character counts: "0yes" is false, while "false" and " 0" are true.
    return text.empty() ? fallback : text[0] != '0';
}

bool writeText(std::string_view section, std::string_view key, std::string_view value) {
    return writeValue(SettingsRoot::Machine, settingsKeyPath(section), key, value);
}

bool writeInt(std::string_view section, std::string_view key, int value) {
    return writeText(section, key, std::to_string(value));
}

bool writeBool(std::string_view section, std::string_view key, bool value) {
    return writeText(section, key, value ? "1" : "0");
}

int readWindowSetting(std::string_view key, int fallback) {
    std::string text =
        readValue(SettingsRoot::User, settingsKeyPath(setting::kMainWindowSection), key, "");
    return text.empty() ? fallback
                        : numberInForce(SettingsRoot::User, setting::kMainWindowSection, key, text,
                                        fallback);
}

bool writeWindowSetting(std::string_view key, int value) {
    return writeValue(SettingsRoot::User, settingsKeyPath(setting::kMainWindowSection), key,
                      std::to_string(value));
}

std::string liveSourceName(int n) {
    std::string name =
        readText(setting::kLiveSection, setting::numberedKey(setting::kLiveNamePrefix, n), "");
    if (name.empty()) name = std::string(setting::kLiveNameFallbackStart) + std::to_string(n);
    return name;
}

std::string liveSourceTitle(int n) {
    std::string title =
        readText(setting::kLiveSection, setting::numberedKey(setting::kLiveTitle.prefix, n), "");
    // Falls back in two steps: without "Title3" source 3 shows "Name3", and without that
    // "Aircaster Live 3".
    return title.empty() ? liveSourceName(n) : title;
}

bool componentPath(std::string_view name, std::string& path) {
    auto value = componentValue(componentEntry(name));
    // The path is overwritten on failure too, so a caller's earlier text does not survive a false
    // result.
    path = value ? cut(*value) : std::string();
    return value.has_value();
}

}  // namespace aircaster
