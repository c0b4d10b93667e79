// get, set and component: the settings store and the component registrations from the
// command line.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "aircasterctl/commands.h"
#include "core/components.h"
#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/settings_hive.h"

namespace aircaster::ctl {

namespace {

// Takes a leading "--user" off the arguments; the root it names.
SettingsRoot takeRoot(int& argc, char**& argv) {
    if (argc > 1 && std::strcmp(argv[1], "--user") == 0) {
        argv[1] = argv[0];
        ++argv;
        --argc;
        return SettingsRoot::User;
    }
    return SettingsRoot::Machine;
}

// The options before SECTION: "--user", and the command's own ones (`extra`, at most one).
struct SettingOptions {
    SettingsRoot root = SettingsRoot::Machine;
    bool extra = false;
};

// Takes the leading options off the arguments; false on an unknown one.
bool takeOptions(int& argc, char**& argv, const char* extraName, SettingOptions& options) {
    while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        if (std::strcmp(argv[1], "--user") == 0) {
            options.root = SettingsRoot::User;
        } else if (std::strcmp(argv[1], extraName) == 0) {
            options.extra = true;
        } else {
            return false;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    return true;
}

// The hive the program reads a table key from, against the one the command was given.
bool rightHive(const setting::SettingInfo& info, SettingsRoot root) {
    return setting::perUserSection(info.section) == (root == SettingsRoot::User);
}

// The value a reader of the store takes from a stored text of a table key: a number as
// decimal text, a flag as 1 or 0, a text as it is. False for a number outside its range.
bool valueInForce(const setting::SettingInfo& info, const std::string& stored, std::string& out) {
    switch (info.kind) {
        case setting::SettingKind::Text:
            out = stored;
            return true;
        case setting::SettingKind::Flag:
            out = stored.empty() ? setting::defaultText(info) : (stored[0] != '0' ? "1" : "0");
            return true;
        case setting::SettingKind::WholeNumber:
            if (stored.empty()) {
                out = setting::defaultText(info);
                return true;
            }
            out = std::to_string(parseDecimal(stored));
            return setting::inRange(info, parseDecimal(stored));
    }
    return false;
}

}  // namespace

int runGetCommand(int argc, char** argv) {
    SettingOptions options;
    if (!takeOptions(argc, argv, "--stored", options) || argc != 3) {
        std::fprintf(stderr, "usage: aircasterctl get [--user] [--stored] SECTION KEY\n");
        return 2;
    }
    // A missing value prints nothing and exits 1, so scripts can tell it from an empty one.
    const std::string missing(1, '\x01');
    std::string stored = readValue(options.root, settingsKeyPath(argv[1]), argv[2], missing);
    const setting::SettingInfo* info = setting::findSetting(argv[1], argv[2]);
    if (options.extra || !info || !rightHive(*info, options.root)) {
        if (stored == missing) return 1;
        std::printf("%s\n", stored.c_str());
        return 0;
    }
    // The value in force: the stored one as the program reads it, or the default.
    if (stored == missing) stored.clear();
    std::string value;
    if (!valueInForce(*info, stored, value)) {
        std::fprintf(stderr,
                     "aircasterctl: the stored %s of %s, \"%s\", is outside %s; a running "
                     "service keeps the value it had%s%s\n",
                     argv[2], argv[1], stored.c_str(), setting::rangeText(*info).c_str(),
                     info->hasDefault ? ", a starting one takes the default " : "",
                     setting::defaultText(*info).c_str());
        if (!info->hasDefault) return 1;
        value = setting::defaultText(*info);
    }
    if (stored.empty() && !info->hasDefault) return 1;
    std::printf("%s\n", value.c_str());
    return 0;
}

int runSetCommand(int argc, char** argv) {
    SettingOptions options;
    if (!takeOptions(argc, argv, "--any", options) || argc != 4) {
        std::fprintf(stderr, "usage: aircasterctl set [--user] [--any] SECTION KEY VALUE\n");
        return 2;
    }
    const char* section = argv[1];
    const char* key = argv[2];
    const char* text = argv[3];
    // --any stores the text as it stands, for a key the program does not know yet.
    if (!options.extra) {
        const setting::SettingInfo* info = setting::findSetting(section, key);
        if (!info) {
            std::fprintf(stderr,
                         "aircasterctl: %s %s is not a setting of Aircaster (--any stores it "
                         "anyway)\n",
                         section, key);
            return 2;
        }
        if (!rightHive(*info, options.root)) {
            std::fprintf(stderr, "aircasterctl: %s is kept %s; %s\n", section,
                         options.root == SettingsRoot::User ? "machine-wide" : "per user",
                         options.root == SettingsRoot::User ? "leave out --user" : "add --user");
            return 2;
        }
        // A number setting given other text would be read as 0 (a bitrate of 0 kbit/s,
        // port 0), and one outside its range cannot be used.
        if (!setting::valueFitsKind(text, info->kind) ||
            (info->kind == setting::SettingKind::WholeNumber &&
             !setting::inRange(*info, parseDecimal(text)))) {
            std::fprintf(stderr, "aircasterctl: %s of %s takes %s, not \"%s\"\n", key, section,
                         setting::rangeText(*info).c_str(), text);
            return 2;
        }
    }
    if (!writeValue(options.root, settingsKeyPath(section), key, text)) {
        std::string problem = settingsWriteProblem(options.root);
        std::fprintf(stderr, "aircasterctl: cannot write the settings%s%s\n",
                     problem.empty() ? "" : ": ", problem.c_str());
        return 1;
    }
    return 0;
}

int runComponentCommand(int argc, char** argv) {
    const SettingsRoot root = takeRoot(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: aircasterctl component [--user] NAME [PATH]\n");
        return 2;
    }
    if (!isComponentName(argv[1])) {
        std::fprintf(stderr,
                     "aircasterctl: \"%s\" is not a component name (letters, digits, '.', '_' "
                     "and '-')\n",
                     argv[1]);
        return 2;
    }
    const ComponentEntry entry = componentEntry(argv[1]);
    std::string why;
    if (argc == 2) {
        // The registration this user's processes would use; with --user, the user's own.
        std::optional<std::string> value =
            root == SettingsRoot::User
                ? SettingsHive(userHivePath()).read(entry.keyPath, entry.valueName)
                : componentValue(entry, &why);
        if (!value) {
            // A refused file has already been named on standard error.
            std::fprintf(stderr, "aircasterctl: component %s is not registered\n", argv[1]);
            return 1;
        }
        std::printf("%s\n", value->c_str());
        return 0;
    }
    const std::string path = argv[2];
    if (!checkComponentTarget(entry, path, &why)) {
        std::fprintf(stderr, "aircasterctl: component %s not registered: %s\n", argv[1],
                     why.c_str());
        return 2;
    }
    const RegisterResult result =
        root == SettingsRoot::User
            ? writeUserComponentValue(entry.keyPath, entry.valueName, path, &why)
            : writeMachineComponentValue(entry.keyPath, entry.valueName, path, &why);
    if (result == RegisterResult::Written) return 0;
    std::fprintf(stderr, "aircasterctl: component %s not registered: %s\n", argv[1], why.c_str());
    return result == RegisterResult::Refused ? 2 : 1;
}

}  // namespace aircaster::ctl
