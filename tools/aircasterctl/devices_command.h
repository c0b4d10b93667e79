#pragma once
// aircasterctl devices: the sound-input devices a live source can record from, numbered as
// the "Device%d" settings take them.

namespace aircaster::ctl {

// Prints "0 [Default Sound In]" and then each capture device as its number and name.
int runDevicesCommand(int argc, char** argv);

}  // namespace aircaster::ctl
