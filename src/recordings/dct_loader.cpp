/*
 * Unpacks the audio of a dictation file into a WAV. loadDct opens the file and hands a FieldReader
 * to readHeader, which checks and skips the fields in file order and leaves the reader at the
 * first audio byte; the copy loop goes on from there with the same reader. The fields have no
 * markers, so a step left out or added would shift all that follow. The WAV is opened only after
 * the whole header has passed.
 */
#include "recordings/dct_loader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/shared_file.h"

namespace aircaster {

namespace {

// Bits of the header's flags field; other bits are ignored.
constexpr uint32_t kFlagEncrypted = 2;
constexpr uint32_t kFlagAttachments = 4;
constexpr uint16_t kFirstEncryptableVersion = 2;
constexpr int kTextFields = 11;
// These stretches are stepped over unread, but they still have to lie within the file.
constexpr int64_t kUnusedAfterFlags = 8;
constexpr int64_t kUnusedAfterExtra = 4;
constexpr int64_t kUnusedAfterTexts = 1;

// Shares of the progress bar: the file is open, the text fields are passed, the copy starts. The
// copy fills the remaining 0.9.
constexpr double kOpenedProgress = 0.03;
constexpr double kHeaderProgress = 0.06;
constexpr double kCopyStartProgress = 0.1;

constexpr std::string_view kLoadError = "DCT File load error";
constexpr std::string_view kCorrupt = "DCT File is corrupt";
constexpr std::string_view kNotesError =
    "Unable to load dct file because of file corruption (notes error).";
constexpr std::string_view kAttachmentError =
    "Unable to load dct file because of file corruption (attachment too large).";
constexpr std::string_view kZeroChannels =
    "Unable to load dct file because of file corruption (zero channels error). Please ask "
    "the dictator to send it again.";
constexpr std::string_view kEncrypted = "You cannot load encrypted files with this software.";

// Little-endian fields read from the file, with the position kept so that a field running
// past the end of the file is seen as such.
class FieldReader {
public:
    FieldReader(SharedFile& file, int64_t size) : file_(file), size_(size) {}

    bool read(uint8_t* out, size_t n) {
        // Checked before reading, so a field that crosses the end fails as a whole and position_
        // stays where it was.
        if (position_ + static_cast<int64_t>(n) > size_) return false;
        size_t done = 0;
        while (done < n) {
            // One read may give fewer bytes than asked for, so it repeats until the field is full;
            // 0 or less ends it as a failure.
            long got = file_.read({out + done, n - done});
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        position_ += static_cast<int64_t>(n);
        return true;
    }
    template <class T>
    bool value(T& out) {
        std::array<uint8_t, sizeof(T)> bytes{};
        if (!read(bytes.data(), bytes.size())) return false;
        out = 0;
        // Goes from the last byte to the first, so the first ends up lowest: bytes 39 30 give
        // 0x30, then 0x3039 = 12345. This holds on a machine of either byte order.
        for (size_t i = sizeof(T); i-- > 0;) out = static_cast<T>((out << 8) | bytes[i]);
        return true;
    }
    bool skip(int64_t n) {
        if (n < 0 || position_ + n > size_) return false;
        // The seek is absolute, from position_, so the file and the count cannot drift apart.
        if (file_.seek(position_ + n, SeekFrom::Start) < 0) return false;
        position_ += n;
        return true;
    }
    // Skips an 8-bit length and that many bytes.
    bool skipShortField() {
        uint8_t n = 0;
        return value(n) && skip(n);
    }
    int64_t position() const { return position_; }
    int64_t left() const { return size_ - position_; }

private:
    SharedFile& file_;
    int64_t size_;
    int64_t position_ = 0;
};

std::string encryptedMessage() {
    std::string text(kEncrypted);
    text += ' ';
    text += readText(setting::kEncryptedDctText);
    text += ' ';
    text += readText(setting::kEncryptedDctAddress);
    text += '.';
    return text;
}

// Reads the header up to the audio; on success `audioBytes` is the audio's length.
// On failure `message` says why (empty: no message).
bool readHeader(FieldReader& in, int64_t fileSize, int64_t& audioBytes, std::string& message,
                ProgressPump& window) {
    // Sets the message and gives false in one step, so that each check can return it directly.
    auto corrupt = [&](std::string_view text) {
        message = text;
        return false;
    };
    uint16_t version = 0;
    if (!in.value(version)) return corrupt(kCorrupt);
    // Tested before the size, so a version too new has its own message whatever the rest holds.
    if (version > kMaxDctVersion) return corrupt(kLoadError);
    uint32_t declaredSize = 0;
    // The header states the length of the whole file, so a file cut short or with bytes added
    // stops here. The field has 32 bits, so a file of 4 GiB or more cannot match.
    if (!in.value(declaredSize) || declaredSize != fileSize) return corrupt(kCorrupt);
    uint32_t flags = 0;
    if (!in.value(flags)) return corrupt(kCorrupt);
    // In versions 0 and 1 this bit is ignored and the file loads as usual.
    if (version >= kFirstEncryptableVersion && (flags & kFlagEncrypted)) {
        message = encryptedMessage();
        return false;
    }
    if (!in.skip(kUnusedAfterFlags)) return corrupt(kCorrupt);
    if (version == 3) {
        uint32_t extra = 0;
        if (!in.value(extra) || extra >= fileSize || !in.skip(extra)) return corrupt(kCorrupt);
    }
    if (!in.skip(kUnusedAfterExtra)) return corrupt(kCorrupt);
    for (int i = 0; i < kTextFields; ++i) {
        if (!in.skipShortField()) return corrupt(kCorrupt);
    }
    window.setProgress(kHeaderProgress);
    if (!in.skip(kUnusedAfterTexts)) return corrupt(kCorrupt);
    uint32_t notes = 0;
    if (!in.value(notes)) return corrupt(kCorrupt);
    // Two messages tell two cases apart. In a file of 1000 bytes with 900 left, a notes length of
    // 2000 gives the notes error, while 950 passes here and fails in the skip below as corrupt.
    if (notes > fileSize) return corrupt(kNotesError);
    if (!in.skip(notes)) return corrupt(kCorrupt);
    if (flags & kFlagAttachments) {
        uint8_t count = 0;
        if (!in.value(count)) return corrupt(kCorrupt);
        // Each attachment is a short field, a 32-bit length and that many bytes. The count is one
        // byte, so the loop runs at most 255 times.
        for (int i = 0; i < count; ++i) {
            uint32_t length = 0;
            if (!in.skipShortField() || !in.value(length)) return corrupt(kCorrupt);
            if (length > fileSize) return corrupt(kAttachmentError);
            if (!in.skip(length)) return corrupt(kCorrupt);
        }
    }
    if (version >= 1) {
        uint8_t channels = 0;
        if (!in.value(channels)) return corrupt(kCorrupt);
        if (channels == 0) return corrupt(kZeroChannels);
        uint32_t length = 0;
        if (!in.value(length)) return corrupt(kCorrupt);
        // Taken as stated, even when it is more than the file holds; loadDct limits it.
        audioBytes = length;
    } else {
        // Version 0 has neither a channel count nor an audio length, so the audio is whatever
        // follows.
        audioBytes = in.left();
    }
    return true;
}

}  // namespace

TaskResult loadDct(const std::string& path, const std::string& wavPath, ProgressPump& window) {
    window.setLine(0, "Loading DCT File");
    window.setLine(1, path);
    window.setProgress(0);
    SharedFile file = SharedFile::open(path, kAccessRead, kShareRead, FileCreation::OpenExisting);
    if (!file.valid()) return TaskResult::Failed;
    window.setProgress(kOpenedProgress);

    const int64_t fileSize = file.size();
    FieldReader in(file, fileSize);
    int64_t audioBytes = 0;
    std::string message;
    if (!readHeader(in, fileSize, audioBytes, message, window)) {
        if (!message.empty()) window.messageBox().showWarning(kErrorTitle, message);
        // Returns before the WAV is opened, so a refused file leaves whatever is at wavPath
        // untouched.
        return TaskResult::Failed;
    }

    // The reserved file (or a new one); a link in its place is never written through.
    SharedFile wav = SharedFile::open(wavPath, kAccessRead | kAccessWrite, kShareNone,
                                      FileCreation::CreateAlways, nullptr, kOpenNoFollow);
    if (!wav.valid()) return TaskResult::Failed;
    // A stated length beyond the end is cut to what is there. With a total of 0 the loop never
    // runs, so the division by it is never reached.
    const int64_t total = std::min(audioBytes, in.left());
    std::vector<uint8_t> piece(kDctCopyBytes);
    for (int64_t copied = 0; copied < total;) {
        // A cancel leaves the pieces copied so far in the WAV; nothing here deletes it.
        if (window.pumpMessages()) return TaskResult::Cancelled;
        // With 100000 bytes in total, the second piece starts at 0.1 + 0.9 * 0.32768, about 0.39.
        // The bar stays below 1, as it is set before a piece and not after the last.
        window.setProgress(kCopyStartProgress + (1.0 - kCopyStartProgress) *
                                                    static_cast<double>(copied) /
                                                    static_cast<double>(total));
        const auto n = static_cast<size_t>(std::min<int64_t>(kDctCopyBytes, total - copied));
        if (!in.read(piece.data(), n)) break;
        if (!wav.write({piece.data(), n})) return TaskResult::Failed;
        copied += static_cast<int64_t>(n);
    }
    return TaskResult::Done;
}

}  // namespace aircaster
