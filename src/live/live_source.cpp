#include "live/live_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/null_sink.h"
#include "core/activity_log.h"
#include "core/encoder_contract.h"
#include "core/service_notice.h"
#include "core/settings.h"
#include "live/restart_backoff.h"
#include "platform/sound_input.h"
#include "platform/thread.h"

namespace aircaster {

namespace {

constexpr const char* kDefaultInputName = "[Default Sound In]";

}  // namespace

// ---- LiveFeed ------------------------------------------------------------------------------

LiveFeed::LiveFeed(LiveEncoder& low, LiveEncoder& high, const Event* stop)
    : AudioSink(LiveSource::kSampleRate, LiveSource::kChannels),
      low_(low),
      high_(high),
      stop_(stop) {}

void LiveFeed::write(const int32_t* samples, int32_t frames) {
    low_.writeFrames(samples, frames, stop_);
    high_.writeFrames(samples, frames, stop_);
}

// ---- LiveSource ----------------------------------------------------------------------------

LiveSource::LiveSource() : feed_(makeRef<NullSink>()) {}

LiveSource::~LiveSource() {
    stopCapture();
}

void LiveSource::startSource(int index) {
    number_.store(index + 1, std::memory_order_relaxed);
    lowEncoder_.setSourceNumber(index + 1);
    highEncoder_.setSourceNumber(index + 1);
    lowEncoder_.startEncoder(readInt(setting::kDialUpKbps));
    highEncoder_.startEncoder(readInt(setting::kBroadBandKbps));
    std::string key = setting::numberedKey(setting::kLiveDevicePrefix, index + 1);
    setDevice(static_cast<int8_t>(readInt(setting::kLiveSection, key, setting::kDefaultLiveDevice) &
                                  0xFF));
    SinkRef feed = makeRef<LiveFeed>(lowEncoder_, highEncoder_, &stopEvent());
    startCapture(feed);
}

bool LiveSource::startCapture(SinkRef feed) {
    if (state() != CaptureState::Idle) stopCapture();
    if (!feed || !feed->usable()) return false;
    setFeed(feed);
    deviceOpen_.store(false, std::memory_order_relaxed);
    state_.store(CaptureState::Starting, std::memory_order_release);
    startedEvent_.reset();
    start(currentThreadPriority());
    // Also true when the device is still opening after the limit. A device that failed to
    // open leaves the thread running on silence until it opens.
    if (waitForEvent(startedEvent_, kOpenLimitMs) != EventWait::First) return true;
    return deviceOpen_.load(std::memory_order_acquire);
}

void LiveSource::stopCapture() {
    if (state() == CaptureState::Idle) return;
    stop(kStopLimitMs);
    setFeed(makeRef<NullSink>());
    state_.store(CaptureState::Idle, std::memory_order_release);
}

// The device, the converted sample array and the conversion of one capture run.
class LiveSource::Capture {
public:
    explicit Capture(LiveSource& source)
        : source_(source),
          frames_(framesPerBuffer(kSampleRate)),
          silence_(static_cast<size_t>(frames_) * kChannels, 0) {}

    bool open(int device) {
        CaptureFormat format;
        format.rate = kSampleRate;
        format.channels = kChannels;
        format.periodFrames = frames_;
        format.periods = kBufferCount;
        // First the device's own format; then through the format mapper.
        if (input_.open(device, false, format)) return true;
        return input_.open(device, true, format);
    }

    void allocate() {
        raw_.assign(static_cast<size_t>(frames_) * kChannels * SoundInput::kSampleBytes, 0);
        samples_.assign(static_cast<size_t>(frames_) * kChannels, 0);
    }

    bool start() { return input_.start(); }
    int frames() const { return frames_; }
    const int32_t* samples() const { return samples_.data(); }
    // One buffer of digital silence.
    const int32_t* silence() const { return silence_.data(); }

    // The next whole buffer into the sample array; false on a stop, on a device error, or
    // after 25 seconds without a buffer.
    bool nextBuffer() {
        if (source_.shouldStop()) return false;
        for (;;) {
            long avail = input_.available();
            if (avail < 0) return false;
            if (avail >= frames_) {
                long got = input_.read(raw_.data(), frames_);
                if (got < 0) return false;
                if (got == frames_) {
                    convert(static_cast<size_t>(got));
                    return true;
                }
                continue;  // an overrun was recovered in between
            }
            if (input_.waitForPeriod(source_.stopEvent(), kNoBufferLimitMs) != WaitResult::Ready) {
                return false;
            }
        }
    }

    // After a stop: what the device had recorded when the stop came, in buffers of at most
    // `frames` frames (the last one partly filled, whole frames only); 0 when nothing is
    // left. Frames recorded after the stop are not taken.
    void beginDrain() { drainLeft_ = std::max<long>(input_.available(), 0); }
    int drainBuffer() {
        if (drainLeft_ <= 0) return 0;
        long got = input_.read(raw_.data(), std::min<long>(drainLeft_, frames_));
        if (got <= 0) return 0;
        drainLeft_ -= got;
        convert(static_cast<size_t>(got));
        return static_cast<int>(got);
    }

    void stop() { input_.stop(); }
    void close() { input_.close(); }

private:
    // The internal sample format: each 16-bit sample shifted left by 4 with its sign.
    void convert(size_t frames) {
        size_t count = frames * kChannels;
        for (size_t i = 0; i < count; ++i) {
            samples_[i] = fromPcm16(static_cast<int16_t>(raw_[2 * i] | (raw_[2 * i + 1] << 8)));
        }
    }

    LiveSource& source_;
    const int frames_;
    const std::vector<int32_t> silence_;
    SoundInput input_;
    std::vector<uint8_t> raw_;
    std::vector<int32_t> samples_;
    long drainLeft_ = 0;
};

SinkRef LiveSource::feed() const {
    std::lock_guard<std::mutex> guard(feedLock_);
    return feed_;
}

void LiveSource::setFeed(SinkRef feed) {
    SinkRef previous;
    {
        std::lock_guard<std::mutex> guard(feedLock_);
        previous = std::move(feed_);
        feed_ = std::move(feed);
    }
    // The previous feed is released outside the lock: the capture thread may still hold it.
}

void LiveSource::run() {
    SinkRef feed = this->feed();
    Capture capture(*this);
    capture.allocate();
    bool opened = capture.open(device());
    deviceOpen_.store(opened, std::memory_order_release);
    // Told before the start returns, so it comes ahead of what the starter says next.
    bool noticed = !opened;
    if (!opened) noticeSilentDevice();
    startedEvent_.set();
    setCurrentThreadPriority(kPriorityHighest);
    // A device that cannot be opened, fails, or gives no sound for the no-buffer limit
    // (unplugged, say) is opened again, with the encoders' back-off, for as long as the
    // source runs; meanwhile the encoders get digital silence, so listeners keep a valid
    // stream, and a card plugged in is heard without a reconnect.
    RestartBackoff backoff;
    for (;;) {
        if (opened) {
            noticed = false;
            backoff.started();
            if (capture.start()) {
                while (capture.nextBuffer()) {
                    feed->write(capture.samples(), capture.frames());
                    state_.store(CaptureState::Capturing, std::memory_order_release);
                }
            }
            if (shouldStop()) break;
            capture.close();
        } else if (!noticed) {
            noticeSilentDevice();
            noticed = true;
        }
        const int delayMs = backoff.delayAfterEnd();
        if (opened) {
            logFormattedError(
                "Live source %d has no sound from its input device, opening it "
                "again in %d s",
                number_.load(std::memory_order_relaxed), delayMs / 1000);
        }
        if (!feedSilence(*feed, capture.silence(), capture.frames(), delayMs)) return;
        opened = capture.open(device());
    }
    // Pass on what was recorded after the last whole buffer, then let the device go.
    if (state() == CaptureState::Capturing) {
        capture.beginDrain();
        int frames;
        while ((frames = capture.drainBuffer()) > 0) feed->write(capture.samples(), frames);
    }
    capture.stop();
}

bool LiveSource::feedSilence(AudioSink& feed, const int32_t* silence, int frames, int ms) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(int64_t{frames} * 1000000 / kSampleRate);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // At the pace of a sound card: one buffer now, then one per buffer's length.
    for (auto next = Clock::now(); next < end; next += period) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        if (wait.count() > 0 &&
            waitForEvent(stopEvent(), static_cast<int>(wait.count())) != EventWait::TimedOut) {
            return false;
        }
        if (shouldStop()) return false;
        feed.write(silence, frames);
        state_.store(CaptureState::Capturing, std::memory_order_release);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return waitForEvent(stopEvent(), static_cast<int>(std::max<int64_t>(left.count(), 0))) ==
           EventWait::TimedOut;
}

void LiveSource::noticeSilentDevice() const {
    int number = number_.load(std::memory_order_relaxed);
    std::string key = setting::numberedKey(setting::kLiveDevicePrefix, number);
    const std::string section(setting::kLiveSection);
    serviceNotice(
        "live source %d is silent: sound input device %d cannot be opened (setting %s %s); it "
        "sends silence and tries the device again",
        number, device(), section.c_str(), key.c_str());
    logFormattedError(
        "Live source %d is silent: sound input device %d cannot be opened (setting %s %s); it "
        "sends silence and tries the device again",
        number, device(), section.c_str(), key.c_str());
}

// ---- The set of sources --------------------------------------------------------------------

int configuredSourceCount() {
    const int count = readInt(setting::kLiveSources);
    if (count < 0 || count > kLiveSourceCount) return kLiveSourceCount;
    return count;
}

void startAllSources(LiveSourceSet& sources) {
    const int count = configuredSourceCount();
    bool silent = false;
    for (int i = 0; i < count; ++i) {
        if (!sources[i]) continue;
        sources[i]->startSource(i);
        silent = silent || !sources[i]->lowEncoder().programRunning() ||
                 !sources[i]->highEncoder().programRunning();
    }
    // One line for all sources: they share the one encoder component.
    if (silent) {
        std::string path;
        if (!componentPath(kEncoderComponent, path)) {
            serviceNotice("live sources are silent: the encoder component %s is not installed",
                          kEncoderComponent);
        } else {
            serviceNotice("live sources are silent: the encoder program %s cannot be started",
                          path.c_str());
        }
    }
}

void stopAllSources(LiveSourceSet& sources) {
    for (auto& source : sources) {
        if (!source) continue;
        source->stopCapture();
        source->highEncoder().stopEncoder();
        source->lowEncoder().stopEncoder();
    }
}

std::string deviceName(int device) {
    if (device <= 0) return kDefaultInputName;
    return captureDeviceName(device);
}

}  // namespace aircaster
