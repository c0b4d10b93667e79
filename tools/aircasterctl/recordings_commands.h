#pragma once
// aircasterctl import, list and remove: the recordings page's operations from the command
// line. Exit status 0 done, 1 cancelled (Ctrl+C), 2 failed.
namespace aircaster::ctl {

// import [--raw-rate R] [--raw-channels C] [--raw-codec N] FILE...
int runImportCommand(int argc, char** argv);
// list: one title a line.
int runListCommand(int argc, char** argv);
// remove TITLE...
int runRemoveCommand(int argc, char** argv);

}  // namespace aircaster::ctl
