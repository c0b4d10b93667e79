/*
 * Tests loadDct on files built in memory. DctFile lays out a dictation file whose fields can each
 * be altered, the fixture writes it to disk and loads it into a fresh window, and the tests
 * compare the WAV, the messages and the progress. The audio is a real WAV, so the copy can also be
 * opened as one. The layout in DctFile::bytes has to follow readHeader field by field; a change to
 * one needs the same change in the other.
 */
#include <gtest/gtest.h>

#include <optional>

#include "audio/formats/wav_reader.h"
#include "audio/formats/wav_writer.h"
#include "core/setting_names.h"
#include "recordings/dct_loader.h"
#include "recordings/recordings_test_support.h"

namespace aircaster {
namespace {

using test::RecordedProgress;
using testing::readFile;
using testing::writeFile;

// A dictation file, field by field, with every field open to damage.
struct DctFile {
    // The only version with the extra block, so the default file passes through all the fields but
    // the attachments.
    uint16_t version = 3;
    std::optional<uint32_t> declaredSize;  // the real size when unset
    uint32_t flags = 0;
    std::vector<uint8_t> extra = {1, 2, 3};
    // Each optional length overrides the true one while the data stay the same, so a test can make
    // a length lie.
    std::optional<uint32_t> extraLength;
    std::vector<std::string> texts = std::vector<std::string>(11, "field");
    std::vector<uint8_t> notes = {'n', 'o', 't', 'e'};
    std::optional<uint32_t> notesLength;
    std::vector<std::vector<uint8_t>> attachments;
    std::optional<uint32_t> attachmentLength;
    uint8_t channels = 1;
    std::vector<uint8_t> audio;
    std::optional<uint32_t> audioLength;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b;
        auto u8 = [&](uint32_t v) { b.push_back(static_cast<uint8_t>(v)); };
        // Low byte first, as the loader's value() expects: u32(0x01020304) appends 04 03 02 01.
        auto u16 = [&](uint32_t v) { u8(v & 0xFF), u8(v >> 8); };
        auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
        auto raw = [&](const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); };
        u16(version);
        u32(0);  // size, filled in below
        u32(flags);
        raw(std::vector<uint8_t>(8, 0));
        // The loader looks for this block in version 3 alone; written for another version, it
        // would be taken for the fields after it.
        if (version == 3) {
            u32(extraLength.value_or(static_cast<uint32_t>(extra.size())));
            raw(extra);
        }
        raw(std::vector<uint8_t>(4, 0));
        for (const auto& t : texts) {
            // The length is a single byte, so a text may have at most 255 bytes to be described
            // truthfully.
            u8(static_cast<uint32_t>(t.size()));
            raw({t.begin(), t.end()});
        }
        // The one byte the loader skips between the texts and the notes.
        u8(0);
        u32(notesLength.value_or(static_cast<uint32_t>(notes.size())));
        raw(notes);
        if (flags & 4) {
            u8(static_cast<uint32_t>(attachments.size()));
            for (const auto& a : attachments) {
                u8(4);
                raw({'n', 'a', 'm', 'e'});
                u32(attachmentLength.value_or(static_cast<uint32_t>(a.size())));
                raw(a);
            }
        }
        // A version 0 file has neither field, and its audio follows the notes directly.
        if (version >= 1) {
            u8(channels);
            u32(audioLength.value_or(static_cast<uint32_t>(audio.size())));
        }
        raw(audio);
        // Known only when all else is in place. The field sits at offset 2, behind the version; a
        // file of 57 bytes gets 39 00 00 00.
        const uint32_t size = declaredSize.value_or(static_cast<uint32_t>(b.size()));
        for (int i = 0; i < 4; ++i)
            b[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
        return b;
    }
};

// Makes the source WAV once per test and keeps its bytes in audio_, the expected content of a full
// copy.
class DctLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // A real WAV of 100000 frames, so the copy takes several pieces.
        const std::string wav = root_ / "source.wav";
        WavWriter w = WavWriter::createPcm(wav, 1, 8000, 16);
        // 100000 frames of 16 bits are 200000 bytes, more than six pieces of 32768 (196608), so
        // the copy ends with a partial piece.
        std::vector<int16_t> samples(100000);
        // The cast wraps from i = 886 on (886 * 37 = 32782), so the samples run through positive
        // and negative values and a shifted or repeated piece would show.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37);
        ASSERT_TRUE(w.append(std::span<const int16_t>(samples)));
        ASSERT_TRUE(w.finish());
        audio_ = readFile(wav);
    }

    // Loads `dct` and returns the result; the window is kept in window_.
    TaskResult load(const DctFile& dct) {
        writeFile(dctPath_, dct.bytes());
        // Removes the WAV of an earlier load, so that one found afterwards was made by this load.
        // A link at the path would go too, which is why the link test calls loadDct itself.
        std::remove(wavPath_.c_str());
        window_ = RecordedProgress();
        return loadDct(dctPath_, wavPath_, window_);
    }
    DctFile withAudio() {
        DctFile d;
        d.audio = audio_;
        return d;
    }

    // Has to stay the first member: the two paths below are built from it, and members are
    // initialised in the order of declaration.
    testing::ScopedAircasterRoot root_;
    std::string dctPath_ = root_ / "memo.dct";
    std::string wavPath_ = root_ / "Temp1.wav";
    std::vector<uint8_t> audio_;
    RecordedProgress window_;
};

TEST_F(DctLoader, CopiesTheAudioByteForByteWithProgress) {
    for (uint16_t version : {1, 2, 3}) {
        DctFile d = withAudio();
        d.version = version;
        d.flags = 4;
        // The empty second attachment checks that a length of 0 is passed over without upsetting
        // the fields behind it.
        d.attachments = {{1, 2, 3}, {}};
        ASSERT_EQ(load(d), TaskResult::Done) << version;
        EXPECT_EQ(readFile(wavPath_), audio_) << version;
        EXPECT_TRUE(window_.box.shown().empty());
    }
    // load() starts a new window each time, so these values belong to the last round, version 3.
    EXPECT_EQ(window_.lines[0], "Loading DCT File");
    EXPECT_EQ(window_.lines[1], dctPath_);
    ASSERT_GE(window_.progress.size(), 5u);
    EXPECT_EQ(window_.progress[0], 0);
    EXPECT_DOUBLE_EQ(window_.progress[1], 0.03);
    EXPECT_DOUBLE_EQ(window_.progress[2], 0.06);
    // The first piece is announced with nothing copied yet, so its step is exactly the start of
    // the copy's share.
    EXPECT_DOUBLE_EQ(window_.progress[3], 0.1);
    // One pump and one step per piece of 32768 bytes.
    const size_t pieces = (audio_.size() + kDctCopyBytes - 1) / kDctCopyBytes;
    EXPECT_EQ(window_.pumps, static_cast<int>(pieces));
    // Three steps come before the copy: at the start, after opening and after the text fields.
    EXPECT_EQ(window_.progress.size(), 3 + pieces);
    EXPECT_LT(window_.progress.back(), 1.0);
    StreamRef s = openWav(wavPath_);
    EXPECT_TRUE(s->ok());
    EXPECT_EQ(s->length(), 100000);
}

TEST_F(DctLoader, VersionZeroTakesTheRestOfTheFileAfterTheNotes) {
    DctFile d = withAudio();
    // Without a stated length, a loader that stopped at the wrong header byte would show as extra
    // or lost bytes at the start of the copy.
    d.version = 0;
    ASSERT_EQ(load(d), TaskResult::Done);
    EXPECT_EQ(readFile(wavPath_), audio_);
}

TEST_F(DctLoader, AnAudioLengthBeyondTheFileCopiesWhatIsThere) {
    DctFile d = withAudio();
    // Three times the real length: the copy ends with the file and still counts as Done.
    d.audioLength = static_cast<uint32_t>(audio_.size() * 3);
    ASSERT_EQ(load(d), TaskResult::Done);
    EXPECT_EQ(readFile(wavPath_), audio_);
    // A length shorter than the audio is kept to, and the bytes behind it are left out.
    d.audioLength = 44;
    ASSERT_EQ(load(d), TaskResult::Done);
    EXPECT_EQ(readFile(wavPath_), std::vector<uint8_t>(audio_.begin(), audio_.begin() + 44));
}

TEST_F(DctLoader, EachCorruptFieldHasItsMessage) {
    const std::string corrupt = "Error: DCT File is corrupt";
    const std::string notes =
        "Error: Unable to load dct file because of file corruption (notes error).";
    const std::string attachment =
        "Error: Unable to load dct file because of file corruption (attachment too large).";
    struct Case {
        const char* what;
        std::function<void(DctFile&)> damage;
        std::string message;
    } cases[] = {
        {"version 4", [](DctFile& d) { d.version = 4; }, "Error: DCT File load error"},
        {"size one short", [](DctFile& d) { d.declaredSize = 10; }, corrupt},
        {"size one long",
         [](DctFile& d) { d.declaredSize = static_cast<uint32_t>(d.bytes().size() + 1); }, corrupt},
        {"extra block as long as the file",
         [](DctFile& d) { d.extraLength = static_cast<uint32_t>(d.bytes().size()); }, corrupt},
        {"text field past the end",
         [](DctFile& d) {
             // With three texts left, the file is 57 bytes long. The loader takes the bytes after
             // them as further short fields, reaches the end after the eleventh and the skipped
             // byte, and finds no notes length there.
             d.audio.clear();
             d.notes.clear();
             d.texts.resize(3);
         },
         corrupt},
        {"notes longer than the file", [](DctFile& d) { d.notesLength = 0x7FFFFFFF; }, notes},
        {"attachment longer than the file",
         [](DctFile& d) {
             d.flags = 4;
             d.attachments = {{1}};
             // Larger than the whole file, which is what separates this message from the general
             // one.
             d.attachmentLength = 0x7FFFFFFF;
         },
         attachment},
        {"zero channels", [](DctFile& d) { d.channels = 0; },
         "Error: Unable to load dct file because of file corruption (zero channels error). "
         "Please ask the dictator to send it again."},
        {"encrypted", [](DctFile& d) { d.flags = 2; },
         "Error: You cannot load encrypted files with this software. " +
             std::string(setting::kEncryptedDctText.fallback) + " " +
             std::string(setting::kEncryptedDctAddress.fallback) + "."},
    };
    for (const auto& c : cases) {
        // Each case damages a new, valid file, so the message can come only from that one change.
        DctFile d = withAudio();
        c.damage(d);
        EXPECT_EQ(load(d), TaskResult::Failed) << c.what;
        // Exactly one box: a failure is reported once, not again by the caller of the check.
        ASSERT_EQ(window_.box.shown().size(), 1u) << c.what;
        EXPECT_EQ(window_.box.shown()[0], c.message) << c.what;
        // Nothing is written before the header has passed every check.
        EXPECT_NE(access(wavPath_.c_str(), F_OK), 0) << c.what;
    }
}

TEST_F(DctLoader, EncryptionCountsFromVersionTwoOn) {
    DctFile d = withAudio();
    // The same flag is harmless in version 1 and refuses the file in version 2.
    d.version = 1;
    d.flags = 2;
    EXPECT_EQ(load(d), TaskResult::Done);
    d.version = 2;
    EXPECT_EQ(load(d), TaskResult::Failed);
}

TEST_F(DctLoader, TruncatedAndMissingFiles) {
    // A missing file fails without a message.
    window_ = RecordedProgress();
    EXPECT_EQ(loadDct(root_ / "missing.dct", wavPath_, window_), TaskResult::Failed);
    EXPECT_TRUE(window_.box.shown().empty());
    // Truncated anywhere in the header (with the size field matching): corrupt, never a crash.
    const std::vector<uint8_t> whole = withAudio().bytes();
    // The header is 109 bytes long here. The cuts fall before the version, inside it, inside the
    // size, inside the extra block's length, inside the second text, and right after the length
    // byte of the eleventh.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{5}, size_t{20}, size_t{40}, size_t{90}}) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        // The size field ends at byte 6, so a shorter part has no complete one to correct. In the
        // longer parts it must match, or the size check would fail first and hide the check of the
        // field that was cut.
        if (part.size() >= 6) {
            for (int i = 0; i < 4; ++i)
                part[2 + static_cast<size_t>(i)] = static_cast<uint8_t>(cut >> (8 * i));
        }
        writeFile(dctPath_, part);
        window_ = RecordedProgress();
        EXPECT_EQ(loadDct(dctPath_, wavPath_, window_), TaskResult::Failed) << cut;
        EXPECT_EQ(window_.box.shown().size(), 1u) << cut;
    }
}

TEST_F(DctLoader, CancelBetweenPiecesKeepsWhatWasCopied) {
    DctFile d = withAudio();
    writeFile(dctPath_, d.bytes());
    window_ = RecordedProgress();
    // The third pump cancels. It comes before the third piece is read, so two whole pieces, 65536
    // bytes, are in the WAV.
    window_ = RecordedProgress(3);
    EXPECT_EQ(loadDct(dctPath_, wavPath_, window_), TaskResult::Cancelled);
    EXPECT_EQ(readFile(wavPath_).size(), 2 * kDctCopyBytes);
}

TEST_F(DctLoader, NeverWritesThroughALink) {
    const std::string target = root_ / "target";
    writeFile(target, {9, 9, 9});
    // The link stands where the WAV should go, so opening the WAV has to fail even though the
    // header is valid.
    ASSERT_EQ(symlink(target.c_str(), wavPath_.c_str()), 0);
    writeFile(dctPath_, withAudio().bytes());
    window_ = RecordedProgress();
    EXPECT_EQ(loadDct(dctPath_, wavPath_, window_), TaskResult::Failed);
    // Unchanged bytes show that the target was neither emptied nor written.
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{9, 9, 9}));
}

}  // namespace
}  // namespace aircaster
