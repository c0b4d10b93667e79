/*
 * Finds and stores the values that say where components are installed, in one machine-wide file
 * and in each user's hive. A lookup turns a name into a key path and value name with
 * componentEntry, asks the machine's file first and then, where the process may use it, the user's
 * hive. A machine-wide change makes the folder, takes a lock, reads the old text, edits it in
 * memory and replaces the whole file. A file that fails its check is neither read for values nor
 * rewritten. The one switch shared by all lookups is gMachineOnly, so it should be set before the
 * first of them.
 */
#include "core/components.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/folders.h"
#include "core/settings.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/path_trust.h"
#include "platform/program_file.h"
#include "platform/settings_hive.h"
#include "platform/this_process.h"
#include "platform/whole_file.h"

namespace aircaster {

namespace {

constexpr std::string_view kComponentsFileName = "components.reg";
constexpr std::string_view kPathValue = "Path";
// How long a writer waits for another writer's lock before it gives up.
constexpr int kLockLimitMs = 10000;

// Goes from false to true and is never set back in the life of the process. Atomic, so one thread
// may set it while another looks a component up.
std::atomic<bool> gMachineOnly{false};

// Each distinct refusal once per process: lookups repeat (an encoder restarts, every import
// looks its programs up), the reason does not change.
void reportOnce(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    // One insert both tests and records the text under the lock, so two threads with the same
    // message print it once.
    if (!told.insert(text).second) return;
    std::fprintf(stderr, "aircaster: %s\n", text.c_str());
}

bool usesUserComponents() {
    return !gMachineOnly.load() && !runsAsRoot();
}

}  // namespace

std::string componentsFile() {
    return trustedFile(kComponentsFileName);
}

bool isComponentName(std::string_view name) {
    // The name becomes part of a key path, where a backslash would start another key and a ']'
    // would end the key's line in the file, so only plain characters pass.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    // Both consist of allowed characters and would pass the loop.
    return name != "." && name != "..";
}

ComponentEntry componentEntry(std::string_view name) {
    // The two fixed names have keys of their own and are matched first; any other name gets its
    // own key with "Path". The name is not checked here, so callers use isComponentName for that.
    if (name == kVoiceItLibraryName) {
        return {settingsKeyPath("Settings"), std::string(kVoiceItLibraryName),
                ComponentKind::Library};
    }
    if (name == kRealAudioFolderName) {
        return {std::string(kRealAudioFolderKey), "", ComponentKind::LibraryFolder};
    }
    // The DSS decoding library is the one component that is loaded rather than run.
    const ComponentKind kind = name == "dss32" ? ComponentKind::Library : ComponentKind::Program;
    return {componentKeyPath(name), std::string(kPathValue), kind};
}

std::optional<std::string> machineComponentValue(std::string_view keyPath, std::string_view name,
                                                 std::string* why) {
    std::string reason;
    bool missing = false;
    const std::string file = componentsFile();
    auto text = readTrustedFile(file, &reason, &missing);
    if (!text) {
        // A file that does not exist is the normal state before the first registration and stays
        // silent. One that exists but is refused is reported, though the caller gets nothing in
        // both cases.
        if (!missing) {
            reason = "components registered in " + file + " are not used: " + reason;
            reportOnce(reason);
            if (why) *why = reason;
        }
        return std::nullopt;
    }
    return SettingsHive::readFromText(*text, keyPath, name);
}

std::optional<std::string> componentValue(const ComponentEntry& entry, std::string* why) {
    auto value = machineComponentValue(entry.keyPath, entry.valueName, why);
    // A refused machine file gives no value either, so the lookup still goes on to the user's
    // hive. `why` can therefore hold a reason even when a value is returned.
    if (value || !usesUserComponents()) return value;
    const std::string hive = userHivePath();
    std::string reason;
    if (!isOwnPath(hive, &reason)) {
        // The check can also fail because there is no hive at all, which is ordinary; only an
        // entry that exists is worth a message.
        if (entryFacts(hive)) {
            reason = "components registered in " + hive + " are not used: " + reason;
            reportOnce(reason);
            if (why) *why = reason;
        }
        return std::nullopt;
    }
    return SettingsHive(hive).read(entry.keyPath, entry.valueName);
}

void useMachineComponentsOnly() {
    gMachineOnly.store(true);
}

RegisterResult writeMachineComponentValue(std::string_view keyPath, std::string_view name,
                                          std::optional<std::string_view> value, std::string* why) {
    std::string reason;
    // Comes first because the lock file and the components file both lie in this folder.
    if (!makeTrustedFolder(&reason)) {
        if (why) *why = "cannot change " + componentsFile() + ": " + reason;
        return RegisterResult::Refused;
    }
    const std::string file = componentsFile();
    // The lock has to cover the read, the edit and the replacement. Otherwise two writers could
    // start from the same old text and the later one would drop the earlier one's change.
    FileLock lock;
    // Readable by no one else, so no other user can hold it.
    const FileLockResult got = lock.lockWithLimit(file + ".lock", 0600, kLockLimitMs);
    if (got != FileLockResult::Locked) {
        if (why) {
            *why = got == FileLockResult::Busy
                       ? "another change of " + file + " held its lock for too long"
                       : "cannot lock " + file + ": " + std::strerror(errno);
        }
        return RegisterResult::Failed;
    }
    bool missing = false;
    auto text = readTrustedFile(file, &reason, &missing);
    if (!text && !missing) {
        // Its contents cannot be believed, so they are not carried into a new file either.
        if (why) *why = "cannot change " + file + ": " + reason;
        return RegisterResult::Refused;
    }
    const std::string old = text ? *text : std::string();
    const std::string updated = value ? SettingsHive::writeToText(old, keyPath, name, *value)
                                      : SettingsHive::removeFromText(old, keyPath, name);
    // Nothing to change, such as the removal of a value that is not there, counts as written and
    // leaves the file untouched. Without a file this is skipped, and the new file is written in
    // any case.
    if (text && updated == *text) return RegisterResult::Written;
    // Mode 0644 lets every user's processes read the registrations while only the owner may change
    // them.
    if (const int error = replaceFile(file, updated, 0644); error != 0) {
        if (why) *why = "cannot write " + file + ": " + std::strerror(error);
        return RegisterResult::Failed;
    }
    return RegisterResult::Written;
}

RegisterResult registerComponent(std::string_view name, std::string_view path, std::string* why) {
    const ComponentEntry entry = componentEntry(name);
    return writeMachineComponentValue(entry.keyPath, entry.valueName, path, why);
}

RegisterResult unregisterComponent(std::string_view name, std::string* why) {
    const ComponentEntry entry = componentEntry(name);
    return writeMachineComponentValue(entry.keyPath, entry.valueName, std::nullopt, why);
}

RegisterResult writeUserComponentValue(std::string_view keyPath, std::string_view name,
                                       std::string_view value, std::string* why) {
    // Refused rather than stored, because componentValue skips the user's hive for root and the
    // value would never be found.
    if (runsAsRoot()) {
        if (why) {
            *why = "processes of root never use per-user components; register it without --user";
        }
        return RegisterResult::Refused;
    }
    const std::string hive = userHivePath();
    if (!SettingsHive(hive).write(keyPath, name, value)) {
        if (why) *why = "cannot write " + hive;
        return RegisterResult::Failed;
    }
    return RegisterResult::Written;
}

bool checkComponentTarget(const ComponentEntry& entry, const std::string& path, std::string* why) {
    switch (entry.kind) {
        case ComponentKind::Program:
            return isExecutableProgram(path, why);
        case ComponentKind::Library:
            return isLoadableLibrary(path, why);
        case ComponentKind::LibraryFolder: {
            // Checked before the folder is looked at, since a relative path would depend on the
            // working directory of each process.
            if (path.empty() || path[0] != '/') {
                if (why) *why = "\"" + path + "\" is not an absolute path";
                return false;
            }
            const std::optional<FileFacts> facts = pathFacts(path);
            if (!facts || !facts->isFolder()) {
                if (why) *why = path + " is not a folder";
                return false;
            }
            // An existing folder is not enough: the library of the fixed name must be in it and
            // pass the same check as a single library.
            return isLoadableLibrary(joinPath(path, kRealAudioLibraryName), why);
        }
    }
    // Reached only with a kind outside the enum, which is then refused.
    return false;
}

}  // namespace aircaster
