#include "recordings/import_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "audio/audio_sink.h"
#include "audio/error_stream.h"
#include "audio/formats/raw_audio_settings.h"
#include "audio/formats/wav_reader.h"
#include "audio/mp3/mp3_stream.h"
#include "audio/mp3/mp3_tags.h"
#include "core/folders.h"
#include "core/path_names.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/fd_io.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/folder_tree.h"
#include "platform/group_access.h"
#include "platform/safe_file.h"
#include "platform/shared_file.h"
#include "platform/this_process.h"
#include "recordings/encoder_sink.h"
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
// A copy is written under a fresh hidden name beside its place, never listed or served.
constexpr std::string_view kPartPrefix = ".import.";
// While it is written a copy is this user's alone; finished, it gets the mode of a new file.
constexpr unsigned kPartMode = 0600;
constexpr unsigned kNewFileMode = 0666;
// The title's lock is named by its "High" copy with this after it.
constexpr std::string_view kTitleLockSuffix = ".lock";

// The progress window as the import of one file sees it: a warning it has shown for this
// file already (both copies failing for one reason) is not shown again.
class FileWindow : public ProgressPump {
public:
    explicit FileWindow(ProgressPump& window) : window_(window), box_(window.messageBox()) {}
    void setLine(int line, std::string_view text) override { window_.setLine(line, text); }
    void setProgress(double fraction) override { window_.setProgress(fraction); }
    bool pumpMessages() override { return window_.pumpMessages(); }
    PumpWait waitForHandleWithMessages(int fd, int timeoutMs) override {
        return window_.waitForHandleWithMessages(fd, timeoutMs);
    }
    MessageBox& messageBox() override { return box_; }

private:
    class OnceBox : public MessageBox {
    public:
        explicit OnceBox(MessageBox& box) : box_(box) {}
        void showWarning(std::string_view title, std::string_view text) override {
            std::string key(title);
            key += '\0';
            key += text;
            if (shown_.insert(std::move(key)).second) box_.showWarning(title, text);
        }

    private:
        MessageBox& box_;
        std::set<std::string> shown_;
    };

    ProgressPump& window_;
    OnceBox box_;
};

// The longest title, in bytes, whose copies' paths are whole here: the path of the copy in
// the longer of the two folders within the path limit, and the title's lock (the longest
// name made from it) within the file system's limit for a name.
size_t longestTitleBytes() {
    const size_t folder =
        std::max(sharedSubfolder(kHighFolder).size(), sharedSubfolder(kLowFolder).size());
    const size_t fixed = folder + 1 + kCopyExtension.size();
    const size_t byPath = kMaxText > fixed ? kMaxText - fixed : 0;
    const size_t byName = NAME_MAX - kCopyExtension.size() - kTitleLockSuffix.size();
    return std::min(byPath, byName);
}

bool sameFile(const std::string& a, const std::string& b) {
    const std::optional<FileFacts> fa = pathFacts(a);
    const std::optional<FileFacts> fb = fa ? pathFacts(b) : std::nullopt;
    return fb && fa->sameFile(*fb);
}

// Whether a rename can put a file at `path`: nothing is there, or something that is not a
// folder (a file, or a link, which is replaced and not followed).
bool replaceable(const std::string& path) {
    const std::optional<FileFacts> facts = entryFacts(path);
    return facts ? !facts->isFolder() : errno == ENOENT;
}

// One copy on its way: a new file under a fresh name in the copy's folder, which the encoder
// (or the copy of an MP3) fills and which is renamed into place only when the title's copies
// are all complete. Whatever is there meanwhile, a link included, is never written through;
// a part that is not published is deleted.
class CopyPart {
public:
    CopyPart() = default;
    CopyPart(const CopyPart&) = delete;
    CopyPart& operator=(const CopyPart&) = delete;
    ~CopyPart() { discard(); }

    // Makes the part for the copy at `target`; false when it cannot be made.
    bool create(const std::string& target) {
        discard();
        target_ = target;
        std::optional<TempFile> made =
            createTempFileIn(parentFolder(target), kPartPrefix, kPartMode);
        if (!made) return false;
        file_ = std::move(*made);
        return true;
    }
    bool made() const { return file_.fd.valid(); }
    int fd() const { return file_.fd.get(); }
    const std::string& path() const { return file_.path; }

    // Puts the part in the copy's place with the mode of a new file of this user (0664 in a
    // folder the group shares): true when it is there.
    bool publish() {
        if (!made()) return false;
        setOpenFileMode(file_.fd.get(), kNewFileMode & ~fileModeMask());
        shareFileLikeItsFolder(file_.path);
        const bool done = publishFile(file_.fd.get(), file_.path, target_) == 0;
        if (done) file_ = {};
        discard();
        return done;
    }
    void discard() {
        if (!made()) return;
        if (stillLinkedAt(file_.fd.get(), file_.path)) removeFile(file_.path);
        file_ = {};
    }

private:
    std::string target_;
    TempFile file_;
};

// Copies `from` into the part, whose descriptor is written from its start.
bool copyFile(const std::string& from, const CopyPart& to) {
    SharedFile in = SharedFile::open(from, kAccessRead, kShareRead, FileCreation::OpenExisting);
    if (!in.valid()) return false;
    std::vector<uint8_t> buffer(kCopyBytes);
    for (;;) {
        const long n = in.read(buffer);
        if (n < 0) return false;
        if (n == 0) return true;
        if (writeAll(to.fd(), std::span(buffer).first(static_cast<size_t>(n))) != FdResult::Done) {
            return false;
        }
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

// One copy of a source: where it goes, at which bitrate, and what it is made from.
struct Copy {
    std::string output;
    int kbps = 0;
    StreamRef source;        // the source to encode; empty when the copy was made otherwise
    EncoderSinkRef encoder;  // its encoder, while it runs
    CopyPart part;           // the new file, until it is published
    bool inPlace = false;    // the source is the copy itself: nothing to write or publish
    TaskResult result = TaskResult::Done;
};

// Gets a copy ready: an MP3 whose bitrate is low enough is copied into the part at once;
// otherwise the source is opened (a file a decoder wrote into a temporary WAV names it in
// `temporaryWav`). A source that cannot be read fails here, before any file is made.
TaskResult prepareCopy(const std::string& path, Copy& copy, ProgressPump& window,
                       std::string* temporaryWav = nullptr) {
    if (fileExtension(path) == ".mp3" && copiesAsItIs(path, copy.kbps)) {
        if (sameFile(path, copy.output)) {
            copy.inPlace = true;
            return TaskResult::Done;
        }
        return copy.part.create(copy.output) && copyFile(path, copy.part) ? TaskResult::Done
                                                                          : TaskResult::Failed;
    }
    StreamRef opened = makeErrorStream(StreamError::Empty);
    const TaskResult result = openRecording(path, opened, window, temporaryWav);
    if (result != TaskResult::Done) return result;
    if (!opened->ok()) return TaskResult::Failed;
    copy.source = std::move(opened);
    return TaskResult::Done;
}

// Tells why a copy of `path` could not be encoded.
void showEncodeFailure(ProgressPump& window, const std::string& path, std::string_view why) {
    window.messageBox().showWarning(kErrorTitle,
                                    "Cannot encode the file \"" + path + "\": " + std::string(why));
}

// The copy's part and the encoder that writes it, named as the encoder's output. Without a
// part, or with an encoder that is not registered or cannot start, the copy fails alone,
// with a message.
bool startEncoder(const std::string& path, Copy& copy, ProgressPump& window) {
    if (!copy.part.create(copy.output)) {
        const int error = errno;
        showEncodeFailure(window, path,
                          "its copy cannot be written in \"" + parentFolder(copy.output) +
                              "\": " + std::strerror(error) + ".");
        return false;
    }
    copy.encoder = makeEncoderSink(copy.part.path(), recordingEncoderSettings(copy.kbps),
                                   copy.source->sampleRate(), copy.source->channels());
    if (copy.encoder->usable()) return true;
    showEncodeFailure(window, path, "the encoder " + copy.encoder->failure());
    return false;
}

// Encodes the copies of `path` that have a source, all at once, fed block by block in turn:
// Done (each copy's result says how it went) or Cancelled.
TaskResult encodeCopies(const std::string& path, std::span<Copy*> copies, ProgressPump& window) {
    std::vector<SinkFeed> feeds;
    std::vector<Copy*> fed;
    for (Copy* c : copies) {
        if (!c->source || c->result != TaskResult::Done) continue;
        if (!startEncoder(path, *c, window)) {
            c->result = TaskResult::Failed;
            continue;
        }
        feeds.push_back({std::move(c->source), SinkRef(c->encoder)});
        fed.push_back(c);
    }
    if (feeds.empty()) return TaskResult::Done;
    const TaskResult result = pumpToSinks("Encoding Audio...", std::move(feeds), window);
    // An encoder that could not write its file (or stopped taking its input) fails its copy,
    // whatever the pump did.
    for (Copy* c : fed) {
        const bool finished = c->encoder->finish();
        c->result = !finished && result == TaskResult::Done ? TaskResult::Failed : result;
        if (!finished && result == TaskResult::Done) {
            showEncodeFailure(window, path, "the encoder " + c->encoder->failure());
        }
        c->encoder.release();
    }
    return result == TaskResult::Cancelled ? TaskResult::Cancelled : TaskResult::Done;
}

// Imports of one title take turns, or their encoders would write one file together: each
// holds the title's lock, a file beside its "High" copy that is deleted when it is let go,
// while it makes the copies. A lock that cannot be had at all (a folder closed to this user)
// is not waited for: the copies then succeed or fail by themselves. Done, or Cancelled when the
// user cancelled the wait.
TaskResult takeTitleLock(const std::string& title, FileLock& lock, ProgressPump& window) {
    const std::string path = copyPath(kHighFolder, title) + std::string(kTitleLockSuffix);
    bool waited = false;
    while (lock.tryLock(path, kGroupFileMode, LockFileKind::RemovedOnUnlock) ==
           FileLockResult::Busy) {
        if (!waited) window.setLine(0, "Waiting for another import of this title...");
        waited = true;
        if (window.waitWithMessages(kTitleWaitMs) == PumpWait::Cancelled)
            return TaskResult::Cancelled;
    }
    if (waited) window.setLine(0, "Loading...");
    return TaskResult::Done;
}

// Both copies of one file, written beside their places and put there only when both are
// complete: a title changes as a whole or not at all, so a cancel or a failure leaves it as
// it was before (or absent). The "Low" copy goes into place first, so that a new title is
// listed (by its "High" copy) only once both are there. When both are encoded, both
// encoders work at the same time; a file that a decoder wrote into a temporary WAV is
// decoded once, and the "Low" copy reads the same WAV. Done (the copies counted) or
// Cancelled.
TaskResult makeCopies(const std::string& path, const std::string& title, ProgressPump& window,
                      ImportOutcome* outcome) {
    Copy high;
    high.output = copyPath(kHighFolder, title);
    high.kbps = readInt(setting::kBroadBandKbps);
    Copy low;
    low.output = copyPath(kLowFolder, title);
    low.kbps = readInt(setting::kDialUpKbps);
    auto count = [&](bool made) {
        if (outcome) (made ? outcome->copiesMade : outcome->copiesFailed) += 2;
    };
    std::string decoded;
    high.result = prepareCopy(path, high, window, &decoded);
    if (high.result == TaskResult::Cancelled) return TaskResult::Cancelled;
    // Without its "High" copy the title cannot change: the "Low" one is not attempted.
    if (high.result != TaskResult::Done) {
        count(false);
        return TaskResult::Done;
    }
    if (high.source && !decoded.empty()) {
        low.source = openWav(decoded);
        if (!low.source->ok()) low.result = TaskResult::Failed;
    } else {
        low.result = prepareCopy(path, low, window);
        if (low.result == TaskResult::Cancelled) return TaskResult::Cancelled;
    }
    Copy* both[] = {&high, &low};
    if (encodeCopies(path, both, window) == TaskResult::Cancelled) return TaskResult::Cancelled;
    // What cannot be replaced (a folder in a copy's place) fails the title before either copy
    // moves, rather than after the first.
    const bool complete = high.result == TaskResult::Done && low.result == TaskResult::Done &&
                          replaceable(high.output) && replaceable(low.output) &&
                          (low.inPlace || low.part.publish()) &&
                          (high.inPlace || high.part.publish());
    count(complete);
    return TaskResult::Done;
}

// One file's copies, while this import holds its title; a title that cannot be one fails
// the file with its message.
TaskResult importRecording(const std::string& path, ProgressPump& window, ImportOutcome* outcome) {
    FileWindow fileWindow(window);
    const std::string refusal = titleRefusal(path);
    if (!refusal.empty()) {
        fileWindow.messageBox().showWarning(kErrorTitle, refusal);
        if (outcome) outcome->copiesFailed += 2;
        return TaskResult::Done;
    }
    const std::string title = fileTitle(path);
    FileLock titleLock;
    if (takeTitleLock(title, titleLock, fileWindow) == TaskResult::Cancelled)
        return TaskResult::Cancelled;
    return makeCopies(path, title, fileWindow, outcome);
}

}  // namespace

std::string titleRefusal(const std::string& path) {
    const std::string title = fileTitle(path);
    const std::string file = "Cannot import the file \"" + path + "\": ";
    if (title.find('\\') != std::string::npos) {
        return file + "its title \"" + title +
               "\" holds a backslash, which no address of a recording can name. Rename the "
               "file without it.";
    }
    if (!isRecordingTitle(title)) return file + "its name gives it no title.";
    const size_t longest = longestTitleBytes();
    if (title.size() > longest) {
        return file + "its title has " + std::to_string(title.size()) +
               " bytes, and a title may have at most " + std::to_string(longest) +
               " here, or the paths of its copies would be cut. Rename the file with a shorter "
               "name.";
    }
    return {};
}

bool recordingExists(const std::string& title) {
    return describeCopy(kHighFolder, title).has_value();
}

TaskResult encodeRecording(const std::string& path, const std::string& folder, int kbps,
                           ProgressPump& window) {
    Copy copy;
    copy.output = joinPath(folder, fileTitle(path) + std::string(kCopyExtension));
    copy.kbps = kbps;
    copy.result = prepareCopy(path, copy, window);
    if (copy.result != TaskResult::Done) return copy.result;
    Copy* one[] = {&copy};
    if (encodeCopies(path, one, window) == TaskResult::Cancelled) return TaskResult::Cancelled;
    if (copy.result != TaskResult::Done) return copy.result;
    return copy.inPlace || copy.part.publish() ? TaskResult::Done : TaskResult::Failed;
}

TaskResult importFiles(const std::vector<std::string>& paths, ProgressPump& window,
                       ImportOutcome* outcome) {
    window.setLine(0, "Loading...");
    for (const auto& path : paths) {
        window.setLine(1, fileNameOf(path));
        if (importRecording(path, window, outcome) == TaskResult::Cancelled)
            return TaskResult::Cancelled;
        if (window.pumpMessages()) return TaskResult::Failed;
    }
    return TaskResult::Done;
}

}  // namespace aircaster
