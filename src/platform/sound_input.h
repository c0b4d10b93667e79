#pragma once
// Capture from a sound-input device through ALSA. Device 0 is ALSA's default input; device k
// is the k-th capture device in ALSA's name-hint order (after "default" and "null"). The
// device runs non-blocking with a ring of periods; waitForPeriod wakes once per completed
// period or at once when a stop event is signalled.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"

typedef struct _snd_pcm snd_pcm_t;

namespace aircaster {

// One capture device as ALSA lists it.
struct CaptureDevice {
    std::string pcmName;  // what snd_pcm_open takes
    std::string name;     // the first line of its description, as a user recognises it
};

// The capture devices in ALSA's name-hint order: inputs (or hints without a direction),
// without "default" and "null". Device k of the settings is element k-1.
std::vector<CaptureDevice> listCaptureDevices();
// The name of capture device k (1-based); empty when there is none.
std::string captureDeviceName(int device);

// The capture format: 16-bit little-endian interleaved PCM.
struct CaptureFormat {
    int rate = 44100;
    int channels = 2;
    int periodFrames = 4410;  // frames per period (one delivered buffer)
    int periods = 32;         // periods in the device's ring
};

class SoundInput {
public:
    // Bytes of one sample.
    static constexpr int kSampleBytes = 2;

    SoundInput() = default;
    ~SoundInput();
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    // Opens device `device` (0 the default input; negative numbers name no device) in
    // exactly `format`, stopped. With `mapped` the device is opened through ALSA's plug layer,
    // which converts rate, channels and sample format for devices that do not offer them.
    // False when it cannot be opened or refuses the format.
    bool open(int device, bool mapped, const CaptureFormat& format);
    // Opens the ALSA device `pcmName` itself, in exactly `format`, stopped.
    bool openByName(const std::string& pcmName, const CaptureFormat& format);
    bool isOpen() const { return pcm_ != nullptr; }
    // The ALSA name that was opened.
    const std::string& pcmName() const { return pcmName_; }

    // Starts recording.
    bool start();
    // Frames ready to be read now; an overrun is recovered (the device is prepared and
    // started again, counted in overruns()) and reads as 0. -1 when the device failed.
    long available();
    // Reads up to `frames` frames into `out` (frames * channels * 2 bytes) without waiting;
    // the frames read, 0 when none were ready (or after a recovered overrun), -1 on failure.
    long read(uint8_t* out, long frames);
    // Waits until a whole period is ready: Ready also when the device reports an error, which
    // the next read sees; Stopped when the stop event was signalled or the wait failed.
    WaitResult waitForPeriod(const Event& stop, int timeoutMs);
    // Stops recording and discards what the device still holds.
    void stop();
    void close();

    int overruns() const { return overruns_; }
    const CaptureFormat& format() const { return format_; }

private:
    bool openPcm(const std::string& name, bool mapped, const CaptureFormat& format);
    bool recover(long error);

    snd_pcm_t* pcm_ = nullptr;
    std::string pcmName_;
    CaptureFormat format_;
    int overruns_ = 0;
};

}  // namespace aircaster
