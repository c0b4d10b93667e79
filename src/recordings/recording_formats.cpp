/*
 * Picks the decoder, component and progress title for a file extension. Extensions with a built-in
 * reader are answered first, then the table is searched from the top, and whatever matches no row
 * falls through to the media framework.
 */
#include "recordings/recording_formats.h"

#include <array>

#include "audio/formats/open_builtin.h"

namespace aircaster {

namespace {

struct Row {
    // Unused places stay empty views, which the lookup has to skip.
    std::array<std::string_view, 4> extensions;
    RecordingFormat format;
};

constexpr std::string_view kMediaFrameworkTitle = "Decoding with DirectX";

constexpr Row kRows[] = {
    {{".dct"}, {RecordingDecoder::Dictation, "", "Loading DCT File"}},
    {{".aac", ".m4a"}, {RecordingDecoder::Program, "aacdec", "Decoding AAC file"}},
    {{".ogg"}, {RecordingDecoder::Program, "oggdec", "Decoding Ogg file"}},
    {{".flac"}, {RecordingDecoder::Program, "flacdec", "Decoding FLAC file"}},
    {{".amr"}, {RecordingDecoder::AmrProgram, "amrdec", ""}},
    {{".wma"}, {RecordingDecoder::MediaFramework, "", kMediaFrameworkTitle}},
    {{".dss"}, {RecordingDecoder::Dss, "dss32", "Decoding DSS File"}},
    {{".ra", ".ram", ".rm", ".rmj"}, {RecordingDecoder::RealAudio, "", "Decoding Real Audio"}},
    {{".sri"}, {RecordingDecoder::VoiceIt, "", "Decoding VoiceIt File"}},
    {{".act", ".rec", ".rcd"}, {RecordingDecoder::Program, "actdec", "Decoding Record file"}},
    {{".shn"}, {RecordingDecoder::Program, "shndec", "Decoding Shn file"}},
};

}  // namespace

// The returned views point at string literals, so they outlive the call.
RecordingFormat recordingFormat(std::string_view extension) {
    if (hasBuiltinReader(extension)) return {RecordingDecoder::Builtin, "", ""};
    for (const auto& row : kRows) {
        for (auto e : row.extensions) {
            // Without the empty check, an empty extension reaching the table would match the spare
            // places of the ".dct" row and be sent to Dictation.
            if (!e.empty() && e == extension) return row.format;
        }
    }
    return {RecordingDecoder::MediaFramework, "", kMediaFrameworkTitle};
}

}  // namespace aircaster
