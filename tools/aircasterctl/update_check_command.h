#pragma once
// aircasterctl update-check: the check for a newer version as the Help menu runs it, on the
// terminal: a progress bar while the version file is fetched (Ctrl+C cancels), the messages on
// standard output, and the offer to open the page about a newer version as a y/n/c question
// read from standard input (the end of the input is a cancel). Exit status 0.
namespace aircaster::ctl {

// argv[0] is the command name ("update-check").
int runUpdateCheckCommand(int argc, char** argv);

}  // namespace aircaster::ctl
