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

}  // namespace

int runGetCommand(int argc, char** argv) {
    SettingsRoot root = takeRoot(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: aircasterctl get [--user] SECTION KEY\n");
        return 2;
    }
    // A missing value prints nothing and exits 1, so scripts can tell it from an empty one.
    const std::string missing(1, '\x01');
    std::string value = readValue(root, settingsKeyPath(argv[1]), argv[2], missing);
    if (value == missing) return 1;
    std::printf("%s\n", value.c_str());
    return 0;
}

int runSetCommand(int argc, char** argv) {
    SettingsRoot root = takeRoot(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: aircasterctl set [--user] SECTION KEY VALUE\n");
        return 2;
    }
    // A number setting given other text would be read as 0 (a bitrate of 0 kbit/s, port 0).
    const setting::SettingKind kind = setting::settingKind(argv[1], argv[2]);
    if (!setting::valueFitsKind(argv[3], kind)) {
        std::fprintf(stderr, "aircasterctl: %s of %s takes %s, not \"%s\"\n", argv[2], argv[1],
                     kind == setting::SettingKind::Flag ? "0 or 1" : "a whole number", argv[3]);
        return 2;
    }
    if (!writeValue(root, settingsKeyPath(argv[1]), argv[2], argv[3])) {
        std::fprintf(stderr, "aircasterctl: cannot write the settings\n");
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
