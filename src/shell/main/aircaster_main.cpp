// Entry point of the aircaster program: the command line and the program file choose the role.
#include "shell/desktop_role.h"
#include "shell/entry_point.h"

int main(int argc, char** argv) {
    aircaster::installDesktopRole();
    return aircaster::runEntryPoint(argc, argv);
}
