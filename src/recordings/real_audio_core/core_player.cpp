/*
 * Plays one file into a device the program supplies, without a thread of its own. The calls run in
 * order: set the device, openUrl, begin, then step repeatedly until isDone. Each step reads
 * packets, decodes them, converts the frames into `samples_` and hands those to the device.
 * Reaching the end and an early stop share one path, which flushes what the decoder and resampler
 * still hold.
 */
#include "recordings/real_audio_core/core_player.h"

#include <chrono>
#include <cstring>
#include <string_view>

namespace aircaster::realaudio {

namespace {
constexpr std::string_view kFileScheme = "file:";
// How long one step decodes before it hands control back to the program.
constexpr auto kStepTime = std::chrono::milliseconds(40);
}  // namespace

CorePlayer::~CorePlayer() {
    // The device is closed while the reference is still held, then released.
    closeDevice();
    if (device_) device_->release();
}

Result CorePlayer::queryInterface(const InterfaceId& id, void** object) {
    if (!object) return kFailed;
    // The cast picks the manager base of this object, so the caller must turn the void pointer
    // back into exactly that type.
    if (id == kAudioDeviceManagerId) {
        *object = static_cast<AudioDeviceManager*>(this);
        return kOk;
    }
    *object = nullptr;
    return kFailed;
}

Result CorePlayer::replaceDefaultDevice(AudioDevice* device) {
    if (!device || playing_) return kFailed;
    // The new reference is taken before the old one is released, so setting the same device again
    // cannot drop its last reference.
    device->addRef();
    if (device_) device_->release();
    device_ = device;
    return kOk;
}

Result CorePlayer::removeDefaultDevice() {
    closeDevice();
    if (device_) device_->release();
    device_ = nullptr;
    return kOk;
}

Result CorePlayer::openUrl(const char* url) {
    if (!url || std::strncmp(url, kFileScheme.data(), kFileScheme.size()) != 0) return kFailed;
    // The scheme is cut off and the rest is used as a path: "file:/x/a.rm" opens "/x/a.rm".
    streamIndex_ = av::openBestAudioStream(url + kFileScheme.size(), format_, codec_);
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (streamIndex_ < 0 || !packet_ || !frame_) {
        // Without a codec, a later begin refuses to play.
        codec_.reset();
        return kFailed;
    }
    return kOk;
}

Result CorePlayer::begin() {
    // Without a codec for the file, or without a device (this library has no sound card
    // output of its own), nothing plays.
    if (!codec_ || !device_ || playing_) return kFailed;
    const int rate = codec_->sample_rate;
    const int channels = codec_->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0 || channels > UINT16_MAX) return kFailed;
    // The last field is bytes per second at 2 bytes a sample: 44100 Hz stereo gives 176400.
    const PcmFormat format{static_cast<uint16_t>(channels), 16, static_cast<uint32_t>(rate),
                           static_cast<uint32_t>(rate * channels * 2)};
    if (device_->checkFormat(format) != kOk || device_->open(format, this) != kOk) return kFailed;
    deviceOpen_ = true;
    resampler_ = std::make_unique<FrameResampler>(rate, channels);
    device_->resume();
    playing_ = true;
    return kOk;
}

Result CorePlayer::stop() {
    if (playing_) finishPlaying();
    // Set even if nothing ever played, so a loop waiting on isDone ends.
    done_ = true;
    return kOk;
}

void CorePlayer::closeDevice() {
    if (deviceOpen_ && device_) device_->close(false);
    deviceOpen_ = false;
}

void CorePlayer::writeSamples() {
    if (samples_.empty()) return;
    // The time is where this buffer starts, so it is taken before the count grows: after 22050
    // frames at 44100 Hz it is 500 ms.
    const uint32_t timeMs =
        static_cast<uint32_t>(framesPlayed_ * 1000 / static_cast<uint64_t>(resampler_->rate()));
    const AudioBuffer buffer{timeMs, reinterpret_cast<const uint8_t*>(samples_.data()),
                             static_cast<uint32_t>(samples_.size() * sizeof(int16_t))};
    device_->write(buffer);
    framesPlayed_ += samples_.size() / static_cast<size_t>(resampler_->channels());
    samples_.clear();
}

void CorePlayer::finishPlaying() {
    // A null packet tells the decoder that no more input follows, and it then gives out the frames
    // it held back. The resampler is drained after them, as they pass through it too.
    if (avcodec_send_packet(codec_.get(), nullptr) == 0) {
        while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
            resampler_->convert(*frame_, samples_);
            av_frame_unref(frame_.get());
        }
    }
    resampler_->drain(samples_);
    writeSamples();
    device_->drain();
    playing_ = false;
    done_ = true;
}

void CorePlayer::step() {
    if (!playing_) return;
    const auto until = std::chrono::steady_clock::now() + kStepTime;
    while (std::chrono::steady_clock::now() < until) {
        // Any negative result, a read error as well as the end of the file, finishes playback.
        if (av_read_frame(format_.get(), packet_.get()) < 0) {
            finishPlaying();
            return;
        }
        // Packets of other streams are skipped, but still unreferenced below before the next read.
        if (packet_->stream_index == streamIndex_ &&
            avcodec_send_packet(codec_.get(), packet_.get()) == 0) {
            while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
                resampler_->convert(*frame_, samples_);
                av_frame_unref(frame_.get());
            }
            writeSamples();
        }
        av_packet_unref(packet_.get());
    }
}

}  // namespace aircaster::realaudio
