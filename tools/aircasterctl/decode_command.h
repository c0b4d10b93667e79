#pragma once
// aircasterctl decode IN OUT.wav [--rate R] [--channels C] [--limit]: decodes a recording in
// any format the import reads (through the same dispatcher, decoder programs and libraries
// included) to its end and writes a 16-bit PCM WAV. Without options the WAV
// holds the decoder's own samples, saturated to 16 bits. With --rate or --channels the stream
// goes through the import's chain (conversion, then the peak limiter that keeps it inside
// 16-bit full scale); --limit runs the limiter alone. Exit status 0 done, 1 cancelled (Ctrl+C), 2
// failed (the reason on standard error).
namespace aircaster::ctl {

// argv[0] is the command name ("decode").
int runDecodeCommand(int argc, char** argv);

}  // namespace aircaster::ctl
