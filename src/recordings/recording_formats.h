#pragma once
// The recording formats by extension: which decoder turns each into an audio stream, the
// component it needs, and the first line of the progress window while it decodes.
#include <string_view>

namespace aircaster {

enum class RecordingDecoder {
    Builtin,         // a built-in reader opens the file directly
    Dictation,       // the dictation-file loader, into a temporary WAV
    Program,         // a decoder program writes a temporary WAV
    AmrProgram,      // the AMR decoder program writes raw 8000 Hz mono data
    MediaFramework,  // the media framework, into a temporary WAV
    Dss,             // the DSS vendor library
    RealAudio,       // the Real Audio core library
    VoiceIt,         // the VoiceIt conversion library
};

struct RecordingFormat {
    RecordingDecoder decoder;
    std::string_view component;  // install-on-demand component, empty when none
    std::string_view title;      // line 0 of the progress window, empty when none
};

// The format of a lower-case extension with its dot (fileExtension); any extension not in
// the table, and none at all, goes to the media framework.
RecordingFormat recordingFormat(std::string_view extension);

}  // namespace aircaster
