#pragma once
// aircasterctl decode IN OUT.wav [--rate R] [--channels C]: decodes a recording through the
// built-in readers, converts it when asked, limits its peaks to 16-bit full scale as the
// import does, and writes a 16-bit PCM WAV of the whole stream. Exit status 0 done, 2 failed
// (the reason on standard error).
namespace aircaster::ctl {

// argv[0] is the command name ("decode").
int runDecodeCommand(int argc, char** argv);

}  // namespace aircaster::ctl
