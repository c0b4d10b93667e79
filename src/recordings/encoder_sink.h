#pragma once
// The sink that feeds a recording's copy to the encoder program, which writes the MP3 file
// itself: 16-bit little-endian interleaved PCM on its standard input.
#include <string>
#include <vector>

#include "audio/audio_sink.h"
#include "audio/audio_stream.h"
#include "core/child_process.h"
#include "recordings/encoder_command.h"

namespace aircaster {

class EncoderSink : public AudioSink {
public:
    // Starts the encoder with `command` (none: the sink is unusable), its standard error
    // kept for failure().
    EncoderSink(int32_t sampleRate, uint8_t channels, const std::string& command);
    // Closes the encoder's input and waits up to 3000 ms for it to finish its file.
    ~EncoderSink() override;

    // Writes the frames in one write. Once a write fails (the encoder has exited) the rest
    // is dropped; finish() tells.
    void write(const int32_t* samples, int32_t frames) override;

    // Closes the encoder's input and waits up to 3000 ms for it to finish its file: false
    // when a write failed or the encoder exited with an error (it has said why on its
    // standard error), so its file is not a good copy. An encoder still at work past the
    // wait is left to finish and counts as good.
    bool finish();

    // Why the sink is unusable or finish() failed, in words that follow "the encoder": its
    // program and how it ended, in a sentence, then the last lines it wrote to its standard
    // error on lines of their own. Empty while nothing has failed.
    const std::string& failure() const { return failure_; }

private:
    ChildProcess encoder_;
    ErrorTail errors_;
    std::string program_;
    std::string failure_;
    std::vector<int16_t> pcm_;
    bool broken_ = false;
};

using EncoderSinkRef = StreamRefOf<EncoderSink>;

// The sink for a copy at `outputPath` from a source of `channels` at `rate`, with the
// channels and rate chosen for the encoder. When the command cannot be built or the encoder
// cannot start the sink is unusable.
EncoderSinkRef makeEncoderSink(const std::string& outputPath, const EncoderSettings& settings,
                               int32_t rate, uint8_t channels);

}  // namespace aircaster
