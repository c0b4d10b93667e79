// Entry point of the aircaster program: the command line and the program file choose the role.
#include "shell/entry_point.h"

int main(int argc, char** argv) {
    return aircaster::runEntryPoint(argc, argv);
}
