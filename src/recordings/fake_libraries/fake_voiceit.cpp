// A VoiceIt conversion library for the tests: logs the call and copies the input file to
// the output path, or fails when FAKE_FAIL is "convert".
#include <fstream>

#include "fake_log.h"

extern "C" __attribute__((visibility("default"))) int Sr_CvtSri2WaveFile(const char* input,
                                                                         const char* output) {
    fake::log(std::string("convert ") + input + " " + output);
    if (fake::fails("convert")) return 1;
    std::ifstream in(input, std::ios::binary);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return 0;
}
