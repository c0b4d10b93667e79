/*
 * Turns a recording into an open audio stream, picking the way by file extension. Built-in formats
 * are opened directly, AMR goes through a raw file with a fixed format, and the rest are decoded
 * into a reserved temporary WAV that the WAV reader then opens. Output of a decoder that fails or
 * is cancelled is deleted before returning. The texts for failures that the decoders leave
 * unexplained are worded here too.
 */
#include "recordings/open_recording.h"

#include "audio/formats/open_builtin.h"
#include "audio/formats/raw_audio_settings.h"
#include "audio/formats/raw_reader.h"
#include "audio/formats/wav_reader.h"
#include "core/folders.h"
#include "core/path_names.h"
#include "core/setting_names.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "platform/safe_file.h"
#include "recordings/dct_loader.h"
#include "recordings/decoder_program.h"
#include "recordings/library_decoders.h"
#include "recordings/media_framework_decoder.h"
#include "recordings/recording_formats.h"
#include "recordings/temporary_wav_name.h"

namespace aircaster {

namespace {

// What the AMR decoder program writes: 16-bit little-endian mono at 8000 Hz.
constexpr RawAudioSettings kAmrRawSettings{8000, 1, kRawPcm16Le};
// The AMR program's output file is this user's alone.
constexpr unsigned kRawMode = 0600;

bool fileExists(const std::string& path) {
    return pathFacts(path).has_value();
}

// The path is inserted as it is, without escaping: "Cannot open file ", /in/a.wma and "." give:
// Cannot open file "/in/a.wma".
std::string quotedPath(std::string_view before, const std::string& path, std::string_view after) {
    std::string text(before);
    text += '"';
    text += path;
    text += '"';
    text += after;
    return text;
}

// Returns Failed in every case, so that a caller can show the message and leave in one statement.
TaskResult showFailure(ProgressPump& window, const std::string& message) {
    window.messageBox().showWarning(kErrorTitle, message);
    return TaskResult::Failed;
}

// Shows no message of its own; openRecording adds one where the media framework fails.
TaskResult decodeWithLibraries(RecordingDecoder decoder, const std::string& path,
                               const std::string& wavPath, ProgressPump& window) {
    switch (decoder) {
        case RecordingDecoder::MediaFramework:
            return decodeWithMediaFramework(path, wavPath, window);
        case RecordingDecoder::Dss:
            return decodeDss(path, wavPath, window);
        case RecordingDecoder::RealAudio:
            return decodeRealAudio(path, wavPath, window);
        case RecordingDecoder::VoiceIt:
            return decodeVoiceIt(path, wavPath, window);
        // Builtin, AmrProgram, Dictation and Program do not get here, as openRecording handles
        // them before this call.
        default:
            return TaskResult::Failed;
    }
}

// The AMR program writes raw data named by the file's title, which the headerless reader
// opens with the program's fixed format.
TaskResult openAmr(const std::string& path, StreamRef& stream, ProgressPump& window) {
    // /in/call.amr becomes call.raw in the temporary folder.
    const std::string rawPath = joinPath(temporaryFolder(), fileTitle(path) + ".raw");
    // Whatever has the name already (an earlier file, a link) is not written through: the
    // program is given a new file of ours.
    removeFile(rawPath);
    // Exclusive creation fails if the name has come back since the removal, and then the program
    // is not started.
    UniqueFd created = createExclusiveFile(rawPath, kRawMode);
    if (!created.valid()) return showFailure(window, checkExistsMessage(path));
    // Only the descriptor is closed; the empty file stays on disk for the program, which is given
    // its path.
    created.reset();
    const TaskResult result =
        runDecoderProgram("amrdec", "", path, rawPath, window, kAmrProgramLimitMs, false);
    // Covers a cancel as well as a failure: the raw file exists even if the program never started,
    // so it has to go in both cases.
    if (result != TaskResult::Done) {
        removeFile(rawPath);
        return result;
    }
    // Raw data does not say what it holds, so the format is passed here instead of coming from the
    // user's raw audio settings.
    stream = openRaw(rawPath, kAmrRawSettings);
    if (!stream->ok()) return showFailure(window, checkExistsMessage(path));
    return TaskResult::Done;
}

}  // namespace

// The order of the checks matters. WMA comes first because its text already allows for a missing
// file; for other extensions existence is settled before a codec is blamed, and the general text
// is the last resort.
std::string mediaFrameworkMessage(const std::string& path) {
    const std::string ext = fileExtension(path);
    if (ext == ".wma") {
        return quotedPath("Cannot open file ", path,
                          ". It is possible that the file does not exist, it is corrupt or the "
                          "file is protected with Digital Rights Management (DRM) which limits "
                          "the recording to limited players.");
    }
    if (!fileExists(path)) return checkExistsMessage(path);
    if (ext == ".msv" || ext == ".dvf") {
        // These two extensions get a text of their own, with the download page read from the
        // settings at each call.
        return quotedPath("Cannot open the file ", path,
                          " because the codec is not installed. Please download the Sony codec "
                          "following the links from ") +
               readText(setting::kCodecDownloadPage) + ".";
    }
    return quotedPath("Cannot open the file ", path,
                      ". This means that either the file format is not supported by this "
                      "program or that a required codec or plugin is not installed.") +
           " Please see " + readText(setting::kSupportedFormatsPage) + " for more information.";
}

// If decoding fails or is cancelled, `stream` keeps what the caller had in it. If a built-in
// format cannot be opened, it is replaced by the failing stream, whose error code selects the
// message.
TaskResult openRecording(const std::string& path, StreamRef& stream, ProgressPump& window,
                         std::string* temporaryWav) {
    // The extension alone decides; the file's content is not looked at.
    const RecordingFormat format = recordingFormat(fileExtension(path));
    if (format.decoder == RecordingDecoder::Builtin) {
        stream = openBuiltinRecording(path);
        if (!stream->ok()) {
            return showFailure(window, builtinOpenMessage(path, stream->errorCode()));
        }
        return TaskResult::Done;
    }
    if (format.decoder == RecordingDecoder::AmrProgram) return openAmr(path, stream, window);

    // The reservation holds until the WAV reader has the file open.
    TemporaryWavName wav;
    if (!wav.reserve()) return TaskResult::Failed;
    TaskResult result = TaskResult::Failed;
    switch (format.decoder) {
        case RecordingDecoder::Dictation:
            result = loadDct(path, wav.path(), window);
            break;
        case RecordingDecoder::Program:
            result = runDecoderProgram(format.component, format.title, path, wav.path(), window);
            break;
        default:
            result = decodeWithLibraries(format.decoder, path, wav.path(), window);
            // The media framework decoder fails silently, so its message is added here. A cancel
            // gets none, because the user asked for it.
            if (result == TaskResult::Failed &&
                format.decoder == RecordingDecoder::MediaFramework) {
                showFailure(window, mediaFrameworkMessage(path));
            }
            break;
    }
    if (result != TaskResult::Done) {
        // What a failed or cancelled decoder wrote (up to gigabytes) is of no use to anyone.
        removeFile(wav.path());
        return result;
    }
    stream = openWav(wav.path());
    // Unlike a built-in format that cannot be read, this still ends as Done, and the caller has to
    // check the stream itself.
    if (!stream->ok()) {
        // The copies fail with the stream's error; the user learns why here.
        window.messageBox().showWarning(
            kErrorTitle, quotedPath("Cannot open the file ", path,
                                    ": its decoder ended without writing sound that can be read."));
    }
    // Set even if the reader rejected the WAV. Built-in and AMR recordings leave the string
    // untouched, so a caller should pass it in empty to tell the cases apart.
    if (temporaryWav) *temporaryWav = wav.path();
    return TaskResult::Done;
}

}  // namespace aircaster
