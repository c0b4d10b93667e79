// Fuzz target: the dictation-file loader on arbitrary file contents, then the WAV reader on
// whatever audio it copied out.
#include <string>

#include "audio/formats/wav_reader.h"
#include "audio/fuzz_input.h"
#include "core/progress_pump.h"
#include "platform/file_system.h"
#include "platform/this_process.h"
#include "recordings/dct_loader.h"

namespace {

class DiscardedBox : public aircaster::MessageBox {
public:
    void showWarning(std::string_view, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace aircaster;
    static const std::string wav = "/tmp/dct_loader_fuzz." + std::to_string(processId()) + ".wav";
    DiscardedBox box;
    HiddenProgress window(box);
    removeFile(wav);
    if (loadDct(fuzz::inputFile(data, size), wav, window) == TaskResult::Done) {
        StreamRef s = openWav(wav);
        if (s->ok()) fuzz::exercise(*s);
    }
    removeFile(wav);
    return 0;
}
