// Fuzz target: the gsm reader on arbitrary file contents.
#include "audio/formats/gsm_reader.h"
#include "audio/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace aircaster;
    StreamRef s = openGsm(fuzz::inputFile(data, size));
    if (!s->ok()) return 0;
    fuzz::exercise(*s);
    // The converters are slow under coverage instrumentation: a quarter of the inputs go
    // through them, so the parser gets most of the executions.
    if (size % 4 == 0) fuzz::exerciseChain(s);
    return 0;
}
