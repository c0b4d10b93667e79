// aircasterctl: settings, components and recordings from the command line, for servers
// without a desktop. Every command calls the same operations the settings pages use.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "aircasterctl/commands.h"
#include "aircasterctl/decode_command.h"
#include "aircasterctl/devices_command.h"
#include "aircasterctl/link_commands.h"
#include "aircasterctl/publisher_commands.h"
#include "aircasterctl/recordings_commands.h"
#include "aircasterctl/service_commands.h"
#include "aircasterctl/title_command.h"
#include "aircasterctl/update_check_command.h"

namespace {

// One row of the command table: the name as typed, the arguments shown in the help, and the
// function that carries it out, whose result becomes the exit code of the program.
struct Command {
    const char* name;
    const char* usage;
    int (*run)(int argc, char** argv);
};

// main searches this table for an exact name and usage prints it in this order, so a new row is
// enough to make a command both callable and listed.
const Command kCommands[] = {
    {"get", "get [--user] [--stored] SECTION KEY", aircaster::ctl::runGetCommand},
    {"set", "set [--user] [--any] SECTION KEY VALUE", aircaster::ctl::runSetCommand},
    {"component", "component [--user] NAME [PATH]", aircaster::ctl::runComponentCommand},
    {"decode", "decode IN OUT.wav [--rate R] [--channels C] [--limit]",
     aircaster::ctl::runDecodeCommand},
    {"devices", "devices", aircaster::ctl::runDevicesCommand},
    {"import", "import [--raw-rate R] [--raw-channels C] [--raw-codec N] FILE...",
     aircaster::ctl::runImportCommand},
    {"list", "list", aircaster::ctl::runListCommand},
    {"remove", "remove TITLE...", aircaster::ctl::runRemoveCommand},
    {"service", "service install [PROGRAM]|enable|disable|remove|start|stop|status",
     aircaster::ctl::runServiceCommand},
    {"startup", "startup [0-4|off]", aircaster::ctl::runStartupCommand},
    {"restart", "restart", aircaster::ctl::runRestartCommand},
    {"log", "log", aircaster::ctl::runLogCommand},
    {"status", "status [--json]", aircaster::ctl::runStatusCommand},
    {"publisher",
     "publisher keygen FILE | pack NAME PROGRAM --key KEY --publisher TEXT -o NAME.exe",
     aircaster::ctl::runPublisherCommand},
    {"title", "title SOURCE [TEXT]", aircaster::ctl::runTitleCommand},
    {"update-check", "update-check", aircaster::ctl::runUpdateCheckCommand},
};

// The stream is the caller's choice, since the same text is either the help asked for or part of
// an error.
void usage(FILE* out) {
    std::fprintf(out, "usage: aircasterctl COMMAND [ARGS]\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first because argv[1] is null when no command is given, and strcmp must
    // not receive it. A missing command is an error, with the text on standard error and exit code
    // 2; help that was asked for goes to standard output with 0.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : kCommands) {
        // The program's own name is dropped, so the command finds its name in argv[0]:
        // "aircasterctl title 1 News" has argc 4 and calls the function with argc 3 and "title"
        // first.
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "aircasterctl: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
