#pragma once
// A live source takes sound from one sound-input device and feeds it, as it arrives, to its
// two live encoders: low (dial-up bitrate) first, then high (broadband bitrate). The capture
// loop runs on the source's own thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/audio_sink.h"
#include "audio/audio_stream.h"
#include "core/worker_thread.h"
#include "live/live_encoder.h"
#include "live/running_sources.h"
#include "platform/event.h"

namespace aircaster {

// Capturing: buffers go to the encoders, the device's sound or, while it cannot be opened,
// silence.
enum class CaptureState : uint8_t { Idle, Starting, Capturing };

class LiveSource : public WorkerThread {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    // Capture buffers kept queued at the device, one tenth of a second each.
    static constexpr int kBufferCount = 32;
    static constexpr int kMinBufferFrames = 32;
    static constexpr int kMaxBufferFrames = 8192;
    // How long startCapture waits for the device to open.
    static constexpr int kOpenLimitMs = 1500;
    // A capture loop that gets no buffer for this long closes the device and opens it again.
    static constexpr int kNoBufferLimitMs = 25000;

    // Frames in one capture buffer: a tenth of the rate, kept within 32..8192.
    static constexpr int framesPerBuffer(int rate) {
        int frames = rate / 10;
        return frames < kMinBufferFrames ? kMinBufferFrames
                                         : (frames > kMaxBufferFrames ? kMaxBufferFrames : frames);
    }

    LiveSource();
    ~LiveSource() override;

    // Starts the low encoder, the high encoder, then capture from the configured device of
    // source `index` (0 to 7). The outcome is not reported.
    void startSource(int index);
    // Starts the capture thread feeding `feed`; false when the feed is unusable or the
    // device could not be opened. A device that cannot be opened leaves the thread feeding
    // digital silence and trying the device again until the stop.
    bool startCapture(SinkRef feed);
    // Stops the capture thread (5000 ms) if it runs; the feed becomes a NullSink.
    void stopCapture();

    LiveEncoder& lowEncoder() { return lowEncoder_; }
    LiveEncoder& highEncoder() { return highEncoder_; }
    const LiveEncoder& lowEncoder() const { return lowEncoder_; }
    const LiveEncoder& highEncoder() const { return highEncoder_; }

    // The device number (0 the default input, k the k-th input device).
    int8_t device() const { return device_.load(std::memory_order_relaxed); }
    void setDevice(int8_t device) { device_.store(device, std::memory_order_relaxed); }
    CaptureState state() const { return state_.load(std::memory_order_acquire); }

protected:
    // The capture loop; a device that fails is opened again until the stop.
    void run() override;
    const char* threadName() const override { return "live-capture"; }

private:
    class Capture;

    // The feed as the capture thread takes it at its start, and its replacement by the
    // control thread; a thread abandoned by a stop may still be taking it.
    SinkRef feed() const;
    void setFeed(SinkRef feed);
    // The service's notice and the log's error line of a device that cannot be opened.
    void noticeSilentDevice() const;
    // Writes buffers of `frames` frames of `silence` to `feed` at the pace of a sound card
    // for `ms`; false when the stop came first.
    bool feedSilence(AudioSink& feed, const int32_t* silence, int frames, int ms);

    std::atomic<int8_t> device_{0};
    // The source's number (1 to 8) once startSource has run; named in notices.
    std::atomic<int> number_{0};
    std::atomic<CaptureState> state_{CaptureState::Idle};
    // Whether the last capture thread opened its device at its start.
    std::atomic<bool> deviceOpen_{false};
    Event startedEvent_;
    mutable std::mutex feedLock_;
    SinkRef feed_;
    Joined<LiveEncoder> lowEncoder_;
    Joined<LiveEncoder> highEncoder_;
};

// The sink a running source writes its captured sound to: 2 channels at 44100 Hz, passing
// every write to the low and then the high encoder. It keeps no position.
class LiveFeed : public AudioSink {
public:
    // `stop` (optional) is the stop event of the thread that writes: a write waiting for a
    // stalled encoder is given up when it is signalled.
    LiveFeed(LiveEncoder& low, LiveEncoder& high, const Event* stop = nullptr);
    void write(const int32_t* samples, int32_t frames) override;

private:
    LiveEncoder& low_;
    LiveEncoder& high_;
    const Event* stop_;
};

// The engine's eight sources, numbered 1 to 8 (index 0 to 7).
using LiveSourceSet = std::array<std::unique_ptr<LiveSource>, kLiveSourceCount>;

// "Sources" of section "Live" (default 1) as the engine counts it: a value outside 0..8
// counts as 8.
int configuredSourceCount();
// Starts sources 1 to configuredSourceCount().
void startAllSources(LiveSourceSet& sources);
// Stops all eight: capture, then the high encoder, then the low encoder of each.
void stopAllSources(LiveSourceSet& sources);
// The name of input device `device` for the settings pages: "[Default Sound In]" for 0 or
// less, the device's name for k, empty when there is no such device.
std::string deviceName(int device);

}  // namespace aircaster
