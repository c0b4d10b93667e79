#pragma once
// aircasterctl title: what a live source plays now, as the running service sends it to
// listeners who ask for stream metadata.

namespace aircaster::ctl {

// "title SOURCE TEXT" stores TEXT as the source's "Title<n>" of section "Live"; the running
// streams pick it up within a second. "title SOURCE" alone clears it (the source's name is
// sent again). 0 done, 1 when the settings cannot be written, 2 on a bad source number.
int runTitleCommand(int argc, char** argv);

}  // namespace aircaster::ctl
