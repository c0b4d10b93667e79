#pragma once
// The player of our Real Audio core library: opens a "file:" address with FFmpeg (cook,
// sipr, real_144 and real_288 in RealMedia files, or any other sound FFmpeg reads), and
// plays it as 16-bit PCM into the audio output device put in its place, as fast as the
// engine's event processing runs it.
#include <memory>
#include <vector>

#include "audio/dsp/frame_resampler.h"
#include "audio/formats/av_handles.h"
#include "recordings/real_audio_engine.h"

namespace aircaster::realaudio {

class CorePlayer : public Player, private AudioDeviceManager, private AudioDeviceResponse {
public:
    CorePlayer() = default;
    virtual ~CorePlayer();

    Result queryInterface(const InterfaceId& id, void** object) override;
    Result openUrl(const char* url) override;
    Result begin() override;
    Result stop() override;
    bool isDone() override { return done_; }

    // Decodes for a short while and writes the sound to the device.
    void step();

private:
    Result replaceDefaultDevice(AudioDevice* device) override;
    Result removeDefaultDevice() override;
    Result onTimeSync(uint32_t) override { return kOk; }

    void closeDevice();
    void writeSamples();
    void finishPlaying();

    av::FormatContext format_;
    av::CodecContext codec_;
    av::Packet packet_;
    av::Frame frame_;
    std::unique_ptr<FrameResampler> resampler_;
    std::vector<int16_t> samples_;
    int streamIndex_ = -1;
    AudioDevice* device_ = nullptr;
    bool deviceOpen_ = false;
    bool playing_ = false;
    bool done_ = false;
    uint64_t framesPlayed_ = 0;
};

}  // namespace aircaster::realaudio
