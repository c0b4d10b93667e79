/*
 * Puts the built-in example MP3 into both copy folders one time, with the stored flag, not the
 * files on disk, deciding whether anything is written.
 */
#include "recordings/example_recording.h"

#include "core/folders.h"
#include "core/open_with_retry.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "recordings/import_files.h"
#include "resources/resource.h"

namespace aircaster {

namespace {

constexpr int kWriteLimitMs = 500;

void writeCopy(std::string_view folder, int resourceId) {
    const auto bytes = findResource(kMp3ResourceType, resourceId);
    if (bytes.empty()) return;
    // The write has the file to itself; if it cannot be opened, just this copy is left out.
    SharedFile file = openWithRetry(joinPath(sharedSubfolder(folder), kExampleRecordingName),
                                    kAccessRead | kAccessWrite, kShareNone,
                                    FileCreation::CreateAlways, kWriteLimitMs);
    if (file.valid()) file.write(bytes);
}

}  // namespace

bool placeExampleRecording() {
    if (readBool(setting::kInstalled)) return false;
    // Stored first, so later calls return false even when a copy could not be written.
    writeBool(setting::kInstalled, true);
    writeCopy(kHighFolder, kExampleHighId);
    writeCopy(kLowFolder, kExampleLowId);
    return true;
}

}  // namespace aircaster
