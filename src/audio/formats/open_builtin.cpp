/*
 * Picks a reader for a recording by its extension and words the message for a failed opening.
 * Failures come back as error streams carrying a code, and the same extension and code then select
 * the text shown to the user. The extension list, the opening chain and the message chain must
 * agree, so a new format needs a change in all three.
 */
#include "audio/formats/open_builtin.h"

#include <array>
#include <cstdio>

#include "audio/error_stream.h"
#include "audio/formats/aiff_reader.h"
#include "audio/formats/au_reader.h"
#include "audio/formats/gsm_reader.h"
#include "audio/formats/raw_audio_settings.h"
#include "audio/formats/raw_reader.h"
#include "audio/formats/wav_reader.h"
#include "audio/mp3/mp3_stream.h"
#include "core/path_names.h"

namespace aircaster {

namespace {

constexpr std::array<std::string_view, 9> kBuiltin = {".wav", ".mp3", ".aif", ".aiff", ".au",
                                                      ".gsm", ".vox", ".raw", ".snd"};

constexpr const char* kCorruptMessage = "Cannot open the file \"%s\" because it is corrupt.";
constexpr const char* kCheckExistsMessage =
    "Cannot open the file \"%s\". Check it exists and you have read access.";
constexpr const char* kCodecMessage =
    "Cannot open the file \"%s\" because the required ACM codec is not installed on this "
    "PC.\r\n\r\nOpen the file with Windows Media Player to auto-install the codec then "
    "reattempt to load it.";
constexpr const char* kPlainMessage = "Cannot open the file \"%s\".";
constexpr const char* kMp3Message =
    "Cannot open the file \"%s\". It is possibly either corrupt or not a true layer-3 MPEG "
    "file.";

// The first call only measures and the second writes; the extra 1 makes room for the terminator,
// which lands just past the string's characters. The path is an argument and not part of the
// pattern, so a "%s" in a file name is kept as it stands.
std::string format(const char* pattern, const std::string& path) {
    const int n = std::snprintf(nullptr, 0, pattern, path.c_str());
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, path.c_str());
    return out;
}

}  // namespace

bool hasBuiltinReader(std::string_view extension) {
    for (auto e : kBuiltin) {
        // An exact comparison: ".WAV" is not found, so callers pass lower case.
        if (e == extension) return true;
    }
    return false;
}

StreamRef openBuiltinRecording(const std::string& path) {
    // The extension comes back in lower case, so "a.WAV" takes the ".wav" branch.
    const std::string ext = fileExtension(path);
    if (ext == ".wav") return openWav(path);
    if (ext == ".aif" || ext == ".aiff") return openAiff(path);
    if (ext == ".au") return openAu(path);
    if (ext == ".gsm") return openGsm(path);
    // Headerless files take their rate, channels and codec from the settings at the moment of
    // opening, so a changed setting acts on the next opening and not on streams already open.
    if (ext == ".vox")
        return openRaw(path, loadRawSettings(setting::kVoxAudioSection, setting::kVoxDefaultRate,
                                             setting::kVoxDefaultCodec));
    if (ext == ".raw" || ext == ".snd")
        return openRaw(path, loadRawSettings(setting::kRawAudioSection, setting::kRawDefaultRate,
                                             setting::kRawDefaultCodec));
    if (ext == ".mp3") return openMp3(path);
    return makeErrorStream(StreamError::CodecMissing);
}

std::string checkExistsMessage(const std::string& path) {
    return format(kCheckExistsMessage, path);
}

std::string builtinOpenMessage(const std::string& path, StreamError code) {
    const std::string ext = fileExtension(path);
    if (ext == ".wav") {
        switch (code) {
            case StreamError::Corrupt:
                return format(kCorruptMessage, path);
            case StreamError::CannotOpen:
                return format(kCheckExistsMessage, path);
            case StreamError::CodecMissing:
                return format(kCodecMessage, path);
            // Other codes, such as Empty, get the text without a reason.
            default:
                return format(kPlainMessage, path);
        }
    }
    if (ext == ".mp3")
        return format(code == StreamError::CannotOpen ? kCheckExistsMessage : kMp3Message, path);
    // A missing codec is also worded as corrupt here: a 24-bit AIFF gives that text.
    if (ext == ".aif" || ext == ".aiff" || ext == ".au")
        return format(code == StreamError::CannotOpen ? kCheckExistsMessage : kCorruptMessage,
                      path);
    // The code plays no part for these extensions; even Corrupt gives the check-exists text.
    if (ext == ".gsm" || ext == ".vox" || ext == ".raw" || ext == ".snd")
        return format(kCheckExistsMessage, path);
    return format(kPlainMessage, path);
}

}  // namespace aircaster
