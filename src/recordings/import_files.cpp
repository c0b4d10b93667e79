#include "recordings/import_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "audio/mp3_stream.h"
#include "audio/mp3_tags.h"
#include "audio/raw_audio_settings.h"
#include "audio/wav_reader.h"
#include "core/folders.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/file_lock.h"
#include "platform/group_access.h"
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
// How often an import waits to see whether another import of the same title has finished.
constexpr int kTitleWaitMs = 200;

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

// The bytes of an MP3 file's audio data: its size less the tags before and after it (cover
// art runs to megabytes and says nothing about the sound's bitrate).
uint64_t mp3AudioBytes(const std::string& path) {
    SharedFile file =
        SharedFile::open(path, kAccessRead, kShareRead | kShareWrite, FileCreation::OpenExisting);
    if (!file.valid()) return 0;
    mp3::Mp3FileReader reader(std::move(file));
    const mp3::Mp3AudioData data = mp3::findAudioData(reader);
    return static_cast<uint64_t>(std::max<int64_t>(data.end - data.start, 0));
}

// Whether an MP3 source is copied instead of re-encoded for a copy at `kbps`: when its
// average bitrate, estimated from its audio bytes and whole seconds (at least one), is at
// most that. A file the MP3 decoder cannot open is never copied: it goes on to be decoded,
// which tells the user why it cannot be.
bool copiesAsItIs(const std::string& path, int kbps) {
    StreamRef mp3 = openMp3(path);
    if (!mp3->ok()) return false;
    const uint64_t length = static_cast<uint64_t>(std::max(mp3->length(), 0));
    const uint64_t rate = static_cast<uint64_t>(mp3->sampleRate());
    const uint64_t ms = (length / rate) * 1000 + ((length % rate) * 1000) / rate;
    const uint64_t seconds = std::max<uint64_t>(ms / 1000, 1);
    const uint64_t size = mp3AudioBytes(path);
    return size / seconds * kBitsEstimate / 1000 <= static_cast<uint64_t>(kbps);
}

// What one copy is made from: an MP3 whose bitrate is low enough is copied to `output` at
// once (`source` stays empty); otherwise the source is opened. A source that cannot be read
// fails here, before any encoder is started: the encoder would create the copy, leaving an
// empty one (or wiping a good one made earlier).
int openCopySource(const std::string& path, const std::string& output, int kbps,
                   ProgressPump& window, StreamRef& source, std::string* temporaryWav = nullptr) {
    if (fileExtension(path) == ".mp3" && copiesAsItIs(path, kbps)) {
        return copyFile(path, output) ? kTaskDone : kTaskFailed;
    }
    StreamRef opened = makeErrorStream(StreamError::Empty);
    const int result = openRecording(path, opened, window, temporaryWav);
    if (result != kTaskDone) return result;
    if (!opened->ok()) return kTaskFailed;
    source = std::move(opened);
    return kTaskDone;
}

// The encoder sink for a copy of `path` written to `target`. A file that is re-encoded into
// its own copy is deleted by name first: the reader keeps the old file open while the
// encoder writes a new one.
EncoderSinkRef copySink(const std::string& path, const std::string& target, int kbps,
                        const StreamRef& source) {
    if (sameFile(path, target)) ::unlink(target.c_str());
    return makeEncoderSink(target, recordingEncoderSettings(kbps), source->sampleRate(),
                           source->channels());
}

// Imports of one title take turns, or their encoders would write one file together: each
// holds the title's lock, a file beside its "High" copy that is deleted when it is let go,
// while it makes the copies. A lock that cannot be had at all (a folder closed to this user)
// is not waited for: the copies then succeed or fail by themselves. 0, or 1 when the user
// cancelled the wait.
int takeTitleLock(const std::string& title, FileLock& lock, ProgressPump& window) {
    const std::string path = copyPath(kHighFolder, title) + ".lock";
    bool waited = false;
    while (lock.tryLock(path, kGroupFileMode, LockFileKind::RemovedOnUnlock) ==
           FileLockResult::Busy) {
        if (!waited) window.setLine(0, "Waiting for another import of this title...");
        waited = true;
        if (window.waitWithMessages(kTitleWaitMs) == PumpWait::Cancelled) return kTaskCancelled;
    }
    if (waited) window.setLine(0, "Loading...");
    return kTaskDone;
}

// Both copies of one file. When both are encoded, both encoders work at the same time, fed
// block by block in turn; the "Low" copy is written under a name of its own and moved into
// place when it is complete, so a cancel leaves a partial "High" copy and no "Low" one, as
// the copies made one after the other would. 0 done (failed copies counted), 1 cancelled.
int makeCopies(const std::string& path, const std::string& title, ProgressPump& window,
               ImportOutcome* outcome) {
    struct Copy {
        std::string output;
        int kbps;
        StreamRef source;
        EncoderSinkRef encoder;
        int result = kTaskDone;
    } copies[] = {{copyPath(kHighFolder, title), readInt(setting::kBroadBandKbps), {}, {}},
                  {copyPath(kLowFolder, title), readInt(setting::kDialUpKbps), {}, {}}};
    Copy& high = copies[0];
    Copy& low = copies[1];
    // A file that a decoder wrote into a temporary WAV is decoded once: the Low copy reads
    // the same WAV (the High copy's reader keeps it from being taken by another import).
    std::string decoded;
    high.result = openCopySource(path, high.output, high.kbps, window, high.source, &decoded);
    if (high.result == kTaskCancelled) return kTaskCancelled;
    if (high.source && !decoded.empty()) {
        low.source = openWav(decoded);
        if (!low.source->ok()) {
            low.source.release();
            low.result = kTaskFailed;
        }
    } else {
        low.result = openCopySource(path, low.output, low.kbps, window, low.source);
        if (low.result == kTaskCancelled) return kTaskCancelled;
    }
    const bool together = high.source && low.source;
    const std::string lowTarget = together ? low.output + ".part" : low.output;
    std::vector<SinkFeed> feeds;
    std::vector<Copy*> fed;
    for (auto* c : {&high, &low}) {
        if (!c->source) continue;
        c->encoder = copySink(path, c == &low ? lowTarget : c->output, c->kbps, c->source);
        // An encoder that is not registered or cannot start fails its copy alone.
        if (!c->encoder->usable()) {
            c->result = kTaskFailed;
            continue;
        }
        feeds.push_back({std::move(c->source), SinkRef(c->encoder)});
        fed.push_back(c);
    }
    if (!feeds.empty()) {
        const int result = pumpToSinks("Encoding Audio...", std::move(feeds), window);
        // An encoder that could not write its file (or stopped taking its input) fails its
        // copy, whatever the pump did.
        for (auto* c : fed) {
            c->result = !c->encoder->finish() && result == kTaskDone ? kTaskFailed : result;
        }
    }
    if (together) {
        if (low.result == kTaskDone && ::rename(lowTarget.c_str(), low.output.c_str()) != 0) {
            low.result = kTaskFailed;
        }
        if (low.result != kTaskDone) ::unlink(lowTarget.c_str());
    }
    if (high.result == kTaskCancelled || low.result == kTaskCancelled) return kTaskCancelled;
    if (outcome) {
        for (const auto& c : copies)
            ++(c.result == kTaskDone ? outcome->copiesMade : outcome->copiesFailed);
    }
    return kTaskDone;
}

// One file's copies, while this import holds its title; every copy made, whole or in part,
// is left for the group to replace.
int importRecording(const std::string& path, ProgressPump& window, ImportOutcome* outcome) {
    const std::string title = fileTitle(path);
    FileLock titleLock;
    if (takeTitleLock(title, titleLock, window) == kTaskCancelled) return kTaskCancelled;
    const int result = makeCopies(path, title, window, outcome);
    for (auto folder : {kHighFolder, kLowFolder}) shareFileLikeItsFolder(copyPath(folder, title));
    return result;
}

}  // namespace

int encodeRecording(const std::string& path, const std::string& folder, int kbps,
                    ProgressPump& window) {
    const std::string output = joinPath(folder, fileTitle(path) + std::string(kCopyExtension));
    StreamRef source;
    int result = openCopySource(path, output, kbps, window, source);
    if (result == kTaskDone && source) {
        EncoderSinkRef sink = copySink(path, output, kbps, source);
        result = pumpToSink("Encoding Audio...", std::move(source), SinkRef(sink), window);
        if (!sink->finish() && result == kTaskDone) result = kTaskFailed;
    }
    shareFileLikeItsFolder(output);
    return result;
}

int importFiles(const std::vector<std::string>& paths, ProgressPump& window,
                ImportOutcome* outcome) {
    window.setLine(0, "Loading...");
    for (const auto& path : paths) {
        window.setLine(1, fileNameOf(path));
        if (importRecording(path, window, outcome) == kTaskCancelled) return kTaskCancelled;
        if (window.pumpMessages()) return kTaskFailed;
    }
    return kTaskDone;
}

}  // namespace aircaster
