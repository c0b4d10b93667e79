// DSS dictation files through the decoding library of component "dss32".
#include <filesystem>
#include <span>

#include "audio/formats/wav_writer.h"
#include "core/settings.h"
#include "net/install_on_demand.h"
#include "platform/shared_library.h"
#include "recordings/dss_library.h"
#include "recordings/library_decoders.h"

namespace aircaster {

namespace {

constexpr const char* kDssComponent = "dss32";
// Bit of the option word that the library reads for the output it makes.
constexpr uint32_t kDssOption11k = 0x40;
constexpr uint32_t kDssInitialOptions = kDssOption11k;
// File types: type 2 decodes at 8000 Hz, type 3 has the long blocks of 660 bytes.
constexpr uint32_t kDssType8k = 2;
constexpr uint32_t kDssTypeLong = 3;
constexpr uint32_t kDssRate8k = 8000;
constexpr uint32_t kDssRate = 11025;
// PCM bytes of one decoded block, and what it adds to the elapsed count.
constexpr size_t kDssLongBlockBytes = 660;
constexpr size_t kDssFlaggedBlockBytes = 480;
constexpr size_t kDssShortBlockBytes = 528;
constexpr uint32_t kDssFlaggedElapsed = 30;
constexpr uint32_t kDssShortElapsed = 24;
// The placeholders this decoder writes into the header's two size fields.
constexpr uint32_t kDssRiffPlaceholder = 38;
constexpr uint32_t kDssDataPlaceholder = 0;

constexpr const char* kCannotOpenDss =
    "Unable to open DSS file.\r\nThis means the file might not be a true DSS file or the file "
    "is corrupt.";
constexpr const char* kCannotStartDss = "Unable to start decoding DSS file.";

// The registered path of the library, installing it first when it is missing.
TaskResult findLibrary(ProgressPump& window, std::string& path) {
    ComponentRequest request{kDssComponent, {}};
    const TaskResult result = ensureComponent(request, window);
    path = request.path;
    return result;
}

TaskResult fail(ProgressPump& window, const char* message) {
    window.messageBox().showWarning(kErrorTitle, message);
    return TaskResult::Failed;
}

}  // namespace

TaskResult decodeDss(const std::string& path, const std::string& wavPath, ProgressPump& window) {
    window.setLine(0, "Decoding DSS File");
    window.setLine(1, path);
    window.setProgress(0);
    std::string libraryPath;
    if (const TaskResult found = findLibrary(window, libraryPath); found != TaskResult::Done)
        return found;
    SharedLibrary library(libraryPath);
    if (!library.loaded()) return TaskResult::Failed;
    const auto init = library.entry<DssInitDecoder>("DSSInitDecoder");
    const auto start = library.entry<DssStartDecoding>("DSSStartDecoding");
    const auto decode = library.entry<DssDecodeToPcm>("DSSDecodeToPCM");
    const auto folder = library.entry<DssActiveFolder>("DSSActiveFolder");
    const auto file = library.entry<DssActiveFile>("DSSActiveFile");
    if (!init || !start || !decode || !folder || !file) return TaskResult::Failed;

    // The library keeps the option word's address and reads it while it decodes.
    uint32_t options = kDssInitialOptions;
    if (init(0, &options) != 0) return TaskResult::Failed;
    folder(std::filesystem::path(path).parent_path().c_str(), 0);
    uint32_t length = 0;
    uint32_t type = 0;
    if (file(path.c_str(), &length, &type) != 0) return fail(window, kCannotOpenDss);

    if (type == kDssType8k) options &= ~kDssOption11k;
    WavWriter wav = WavWriter::createGeneral(
        wavPath, pcmWaveFormat(1, type == kDssType8k ? kDssRate8k : kDssRate, 16),
        kDssRiffPlaceholder, kDssDataPlaceholder);
    if (!wav.ok()) return TaskResult::Failed;
    if (type == kDssTypeLong) options |= kDssOption11k;
    if (start(0) != 0) return fail(window, kCannotStartDss);

    TaskResult result = TaskResult::Done;
    bool written = true;
    uint32_t elapsed = 0;
    for (;;) {
        const uint8_t* block = nullptr;
        int longBlock = 0;
        const int goOn = decode(&block, &longBlock);
        if (block) {
            size_t bytes = kDssShortBlockBytes;
            if (longBlock) {
                bytes = type == kDssTypeLong ? kDssLongBlockBytes : kDssFlaggedBlockBytes;
                elapsed += kDssFlaggedElapsed;
            } else {
                elapsed += kDssShortElapsed;
            }
            written = wav.append(std::span<const uint8_t>(block, bytes)) && written;
        }
        if (!goOn) break;
        if (window.pumpMessages()) {
            result = TaskResult::Cancelled;
            break;
        }
        if (elapsed >= length) break;
        window.setProgress(static_cast<double>(elapsed) / length);
    }
    const bool finished = wav.finish();
    if (result == TaskResult::Done && (!written || !finished)) return TaskResult::Failed;
    return result;
}

}  // namespace aircaster
