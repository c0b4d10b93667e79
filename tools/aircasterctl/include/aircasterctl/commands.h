#pragma once
// The commands of aircasterctl; each takes its own name as argv[0] and returns the exit code.

namespace aircaster::ctl {

int runGetCommand(int argc, char** argv);
int runSetCommand(int argc, char** argv);
int runComponentCommand(int argc, char** argv);

}  // namespace aircaster::ctl
