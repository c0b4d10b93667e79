#include "recordings/media_framework_decoder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <span>
#include <vector>

#include "audio/dsp/frame_resampler.h"
#include "audio/formats/av_handles.h"
#include "audio/formats/wav_writer.h"

namespace aircaster {

namespace {

// How often the window is pumped and the bar moved while decoding as fast as possible.
constexpr auto kPumpInterval = std::chrono::milliseconds(50);
// The most channels a WAV file of ours may carry.
constexpr int kMaxWavChannels = 255;

// One decoding run: the file, its audio stream's decoder, the conversion and the WAV.
class MediaDecoding {
public:
    MediaDecoding(const std::string& wavPath, ProgressPump& window)
        : wavPath_(wavPath), window_(window) {}

    TaskResult run(const std::string& path);

private:
    bool open(const std::string& path);
    // Decodes what the decoder has ready into the WAV.
    bool receiveFrames();
    bool writeSamples();
    // Pumps the window and moves the bar, at most every kPumpInterval; true at a cancel.
    bool pump(int64_t pts);

    const std::string& wavPath_;
    ProgressPump& window_;
    av::FormatContext format_;
    av::CodecContext codec_;
    av::Frame frame_{av_frame_alloc()};
    std::unique_ptr<FrameResampler> resampler_;
    std::vector<int16_t> samples_;
    WavWriter wav_ = WavWriter::createGeneral("", WaveFormat{});
    int streamIndex_ = -1;
    double secondsPerTick_ = 0;
    double duration_ = 1;
    uint64_t framesWritten_ = 0;
    std::chrono::steady_clock::time_point lastPump_{};
};

bool MediaDecoding::open(const std::string& path) {
    streamIndex_ = av::openBestAudioStream(path.c_str(), format_, codec_);
    if (streamIndex_ < 0 || !frame_) return false;
    AVStream* stream = format_->streams[streamIndex_];
    const int rate = codec_->sample_rate;
    const int channels = codec_->ch_layout.nb_channels;
    if (rate <= 0 || channels <= 0 || channels > kMaxWavChannels) return false;
    resampler_ = std::make_unique<FrameResampler>(rate, channels);
    secondsPerTick_ = av_q2d(stream->time_base);
    if (format_->duration > 0)
        duration_ = std::max(1.0, static_cast<double>(format_->duration) / AV_TIME_BASE);
    wav_ = WavWriter::createGeneral(
        wavPath_, pcmWaveFormat(static_cast<uint16_t>(channels), static_cast<uint32_t>(rate), 16));
    return wav_.ok();
}

bool MediaDecoding::writeSamples() {
    if (samples_.empty()) return true;
    framesWritten_ += samples_.size() / static_cast<size_t>(resampler_->channels());
    const bool ok = wav_.append(std::span<const int16_t>(samples_));
    samples_.clear();
    return ok;
}

bool MediaDecoding::receiveFrames() {
    while (avcodec_receive_frame(codec_.get(), frame_.get()) == 0) {
        resampler_->convert(*frame_, samples_);
        av_frame_unref(frame_.get());
    }
    return writeSamples();
}

bool MediaDecoding::pump(int64_t pts) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < kPumpInterval) return false;
    lastPump_ = now;
    if (pts != AV_NOPTS_VALUE) {
        const double t =
            static_cast<double>(pts -
                                std::max<int64_t>(format_->streams[streamIndex_]->start_time, 0)) *
            secondsPerTick_;
        window_.setProgress(std::clamp(t / duration_, 0.0, 1.0));
    }
    return window_.pumpMessages();
}

TaskResult MediaDecoding::run(const std::string& path) {
    window_.setLine(0, "Decoding with DirectX");
    window_.setLine(1, std::filesystem::path(path).filename().string());
    if (!open(path)) return TaskResult::Failed;
    av::Packet packet(av_packet_alloc());
    if (!packet) return TaskResult::Failed;
    bool written = true;
    while (written && av_read_frame(format_.get(), packet.get()) >= 0) {
        // Discarded streams still deliver the odd packet.
        if (packet->stream_index == streamIndex_) {
            const int64_t pts = packet->pts;
            // A damaged packet is skipped; the decoder goes on with the next.
            if (avcodec_send_packet(codec_.get(), packet.get()) == 0) written = receiveFrames();
            av_packet_unref(packet.get());
            if (pump(pts)) {
                wav_.finish();
                return TaskResult::Cancelled;
            }
        } else {
            av_packet_unref(packet.get());
        }
    }
    if (written && avcodec_send_packet(codec_.get(), nullptr) == 0) written = receiveFrames();
    resampler_->drain(samples_);
    written = written && writeSamples();
    const bool finished = wav_.finish();
    // A stream that yields no sound at all is a failure, not an empty recording.
    if (!written || !finished || framesWritten_ == 0) return TaskResult::Failed;
    window_.setProgress(1.0);
    return TaskResult::Done;
}

}  // namespace

TaskResult decodeWithMediaFramework(const std::string& path, const std::string& wavPath,
                                    ProgressPump& window) {
    MediaDecoding decoding(wavPath, window);
    return decoding.run(path);
}

}  // namespace aircaster
