// VoiceIt files through the VoiceIt conversion library.
#include "core/components.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/shared_library.h"
#include "recordings/library_decoders.h"

namespace aircaster {

namespace {

// The library's one entry point: converts a VoiceIt file into a WAV file; 0 on success. Its
// Windows name carries the stdcall decoration "_...@8", which an ELF symbol cannot.
constexpr const char* kConvertEntry = "Sr_CvtSri2WaveFile";
using SrConvert = int (*)(const char* input, const char* wavPath);

}  // namespace

TaskResult decodeVoiceIt(const std::string& path, const std::string& wavPath,
                         ProgressPump& window) {
    window.setLine(0, "Decoding VoiceIt File");
    window.setLine(1, path);
    window.setProgress(0);
    SharedLibrary library(componentValue(componentEntry(kVoiceItLibraryName))
                              .value_or(std::string(kVoiceItLibraryFallback)));
    if (!library.loaded()) {
        window.messageBox().showWarning(
            kErrorTitle,
            "Unable to load the VoiceIt file SrPump.dll.\r\n\r\nPlease download and "
            "install the VoiceIt addon from " +
                readText(setting::kVoiceItAddonPage) + ".");
        return TaskResult::Failed;
    }
    const auto convert = library.entry<SrConvert>(kConvertEntry);
    if (!convert) return TaskResult::Failed;
    if (window.pumpMessages()) return TaskResult::Cancelled;
    return convert(path.c_str(), wavPath.c_str()) == 0 ? TaskResult::Done : TaskResult::Failed;
}

}  // namespace aircaster
