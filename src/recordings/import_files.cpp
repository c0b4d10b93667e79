#include "recordings/import_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "audio/mp3_stream.h"
#include "audio/raw_audio_settings.h"
#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/shared_file.h"
#include "recordings/encoder_sink.h"
#include "recordings/file_names.h"
#include "recordings/open_recording.h"
#include "recordings/pump_to_sink.h"

namespace aircaster {

namespace {

constexpr size_t kCopyBytes = 65536;
// kbit/s of an MP3 estimated from its size and duration: bytes per second x 7 / 1000, a
// little below the true 8 / 1000, so a file near the copy's bitrate is copied.
constexpr uint64_t kBitsEstimate = 7;

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies `from` to `to`, replacing it. A file that is already the copy is left alone.
bool copyFile(const std::string& from, const std::string& to) {
    if (sameFile(from, to)) return true;
    SharedFile in = SharedFile::open(from, kAccessRead, kShareRead, FileCreation::OpenExisting);
    if (!in.valid()) return false;
    SharedFile out = SharedFile::open(to, kAccessWrite, kShareRead, FileCreation::CreateAlways);
    if (!out.valid()) return false;
    std::vector<uint8_t> buffer(kCopyBytes);
    for (;;) {
        const long n = in.read(buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!out.write({buffer.data(), static_cast<size_t>(n)})) return false;
    }
}

// Whether an MP3 source is copied instead of re-encoded for a copy at `kbps`: when its
// average bitrate, estimated from its size and whole seconds (at least one), is at most
// that. A file the MP3 decoder cannot open is never copied: it goes on to be decoded, which
// tells the user why it cannot be.
bool copiesAsItIs(const std::string& path, int kbps) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    StreamRef mp3 = openMp3(path);
    if (!mp3->ok()) return false;
    const uint64_t length = static_cast<uint64_t>(std::max(mp3->length(), 0));
    const uint64_t rate = static_cast<uint64_t>(mp3->sampleRate());
    const uint64_t ms = (length / rate) * 1000 + ((length % rate) * 1000) / rate;
    const uint64_t seconds = std::max<uint64_t>(ms / 1000, 1);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    return size / seconds * kBitsEstimate / 1000 <= static_cast<uint64_t>(kbps);
}

}  // namespace

int encodeRecording(const std::string& path, const std::string& folder, int kbps,
                    ProgressPump& window) {
    const std::string output = joinPath(folder, fileTitle(path) + std::string(kCopyExtension));
    if (fileExtension(path) == ".mp3" && copiesAsItIs(path, kbps)) {
        return copyFile(path, output) ? kTaskDone : kTaskFailed;
    }
    const EncoderSettings settings = recordingEncoderSettings(kbps);
    StreamRef source = makeErrorStream(StreamError::Empty);
    const int opened = openRecording(path, source, window);
    if (opened != kTaskDone) return opened;
    // A source that cannot be read fails here, before the encoder is started: the encoder
    // would create the copy, leaving an empty one (or wiping a good one made earlier).
    if (!source->ok()) return kTaskFailed;
    // Re-encoding a file into itself: the reader keeps the old file open, the encoder
    // writes a new one in its place.
    if (sameFile(path, output)) ::unlink(output.c_str());
    SinkRef sink = makeEncoderSink(output, settings, source->sampleRate(), source->channels());
    return pumpToSink("Encoding Audio...", std::move(source), std::move(sink), window);
}

int importFiles(const std::vector<std::string>& paths, ProgressPump& window,
                ImportOutcome* outcome) {
    window.setLine(0, "Loading...");
    const struct {
        std::string_view folder;
        const IntSetting& kbps;
    } copies[] = {{kHighFolder, setting::kBroadBandKbps}, {kLowFolder, setting::kDialUpKbps}};
    for (const auto& path : paths) {
        window.setLine(1, fileNameOf(path));
        for (const auto& copy : copies) {
            const int result =
                encodeRecording(path, sharedSubfolder(copy.folder), readInt(copy.kbps), window);
            if (result == kTaskCancelled) return kTaskCancelled;
            if (outcome) ++(result == kTaskDone ? outcome->copiesMade : outcome->copiesFailed);
        }
        if (window.pumpMessages()) return kTaskFailed;
    }
    return kTaskDone;
}

}  // namespace aircaster
