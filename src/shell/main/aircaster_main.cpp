// Entry point of the aircaster program: the command line chooses the role.
#include <cstdio>
#include <cstring>

#include "shell/service_role.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "-service") == 0) return aircaster::runServiceRole();
    std::fprintf(stderr, "aircaster: the desktop role is not built yet; start with -service\n");
    return 2;
}
