// get, set and component: the settings store from the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "aircasterctl/commands.h"
#include "core/setting_names.h"
#include "core/settings.h"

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
    if (argc == 2) {
        std::string path;
        if (!componentPath(argv[1], path)) {
            std::fprintf(stderr, "aircasterctl: component %s is not registered\n", argv[1]);
            return 1;
        }
        std::printf("%s\n", path.c_str());
        return 0;
    }
    if (argc == 3) {
        if (!writeValue(SettingsRoot::Machine, componentKeyPath(argv[1]), "Path", argv[2])) {
            std::fprintf(stderr, "aircasterctl: cannot write the settings\n");
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: aircasterctl component NAME [PATH]\n");
    return 2;
}

}  // namespace aircaster::ctl
