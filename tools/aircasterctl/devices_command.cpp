/*
 * Prints the default input as number 0 and then each capture device under its list position plus
 * one; any extra argument gives the usage text and exit code 2.
 */
#include "devices_command.h"

#include <cstdio>
#include <vector>

#include "live/live_source.h"
#include "platform/sound_input.h"

namespace aircaster::ctl {

int runDevicesCommand(int argc, char** argv) {
    (void)argv;
    if (argc != 1) {
        std::fprintf(stderr, "usage: aircasterctl devices\n");
        return 2;
    }
    std::printf("0 %s\n", deviceName(0).c_str());
    std::vector<CaptureDevice> devices = listCaptureDevices();
    for (size_t i = 0; i < devices.size(); ++i) {
        std::printf("%zu %s\n", i + 1, devices[i].name.c_str());
    }
    return 0;
}

}  // namespace aircaster::ctl
