/*
 * Stores the title text for one numbered live source in the settings, passing it through icyTitle
 * first. Without TEXT it stores an empty title.
 */
#include "aircasterctl/title_command.h"

#include <cstdio>
#include <string>

#include "core/setting_names.h"
#include "core/settings.h"
#include "live/live_source.h"
#include "web/icy_metadata.h"

namespace aircaster::ctl {

int runTitleCommand(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: aircasterctl title SOURCE [TEXT]\n");
        return 2;
    }
    const std::string number = argv[1];
    const int source = parseDecimal(number);
    // Turning the number back into text must give the argument again, so "01", "+1" and "1x" are
    // refused, not read as 1. The range check keeps the settings key to an existing source.
    if (number != std::to_string(source) || source < 1 || source > kLiveSourceCount) {
        std::fprintf(stderr, "aircasterctl: the source is a number from 1 to %d, not \"%s\"\n",
                     kLiveSourceCount, argv[1]);
        return 2;
    }
    // Stored as it will be sent: a quote or semicolon would end the title's field early.
    const std::string text = argc == 3 ? icyTitle(argv[2]) : std::string();
    if (!writeText(setting::kLiveSection, setting::numberedKey(setting::kLiveTitle.prefix, source),
                   text)) {
        std::fprintf(stderr, "aircasterctl: cannot write the settings\n");
        return 1;
    }
    return 0;
}

}  // namespace aircaster::ctl
