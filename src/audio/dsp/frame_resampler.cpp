#include "audio/dsp/frame_resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace aircaster {

namespace {
// A layout swresample can work with: a decoder that gives only a channel count gets the
// default order for it.
AVChannelLayout usableLayout(const AVChannelLayout& layout) {
    AVChannelLayout out{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0)
        av_channel_layout_default(&out, layout.nb_channels);
    else
        av_channel_layout_copy(&out, &layout);
    return out;
}
}  // namespace

FrameResampler::FrameResampler(int32_t rate, int channels) : rate_(rate), channels_(channels) {}

FrameResampler::~FrameResampler() {
    av_channel_layout_uninit(&inLayout_);
}

void FrameResampler::reset() {
    swr_.reset();
    format_ = -1;
    inRate_ = 0;
    av_channel_layout_uninit(&inLayout_);
}

bool FrameResampler::rebuild(const AVFrame& frame) {
    reset();
    if (frame.ch_layout.nb_channels < 1 || frame.sample_rate < 1) return false;
    AVChannelLayout in = usableLayout(frame.ch_layout);
    AVChannelLayout outLayout{};
    // The same channel count keeps the decoder's own order; another count is remixed.
    if (in.nb_channels == channels_)
        av_channel_layout_copy(&outLayout, &in);
    else
        av_channel_layout_default(&outLayout, channels_);
    SwrContext* s = nullptr;
    int r = swr_alloc_set_opts2(&s, &outLayout, AV_SAMPLE_FMT_S16, rate_, &in,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                nullptr);
    av_channel_layout_uninit(&outLayout);
    swr_.reset(s);
    if (r < 0 || !s || swr_init(s) < 0) {
        swr_.reset();
        av_channel_layout_uninit(&in);
        return false;
    }
    format_ = frame.format;
    inRate_ = frame.sample_rate;
    inLayout_ = in;
    return true;
}

void FrameResampler::run(const uint8_t* const* input, int frames, std::vector<int16_t>& out) {
    for (;;) {
        const int room = swr_get_out_samples(swr_.get(), frames);
        if (room <= 0) return;
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(room) * static_cast<size_t>(channels_));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
        const int got =
            swr_convert(swr_.get(), &dst, room, const_cast<const uint8_t**>(input), frames);
        out.resize(at + static_cast<size_t>(got > 0 ? got : 0) * static_cast<size_t>(channels_));
        // Input is taken whole in one call; only a drain may need more calls.
        if (input || got <= 0) return;
    }
}

bool FrameResampler::convert(const AVFrame& frame, std::vector<int16_t>& out) {
    AVChannelLayout in = usableLayout(frame.ch_layout);
    const bool same = swr_ && frame.format == format_ && frame.sample_rate == inRate_ &&
                      av_channel_layout_compare(&in, &inLayout_) == 0;
    av_channel_layout_uninit(&in);
    if (!same) {
        // What the old conversion holds back belongs before the new format's samples.
        drain(out);
        if (!rebuild(frame)) return false;
    }
    if (frame.nb_samples > 0) run(frame.extended_data, frame.nb_samples, out);
    return true;
}

void FrameResampler::drain(std::vector<int16_t>& out) {
    if (swr_) run(nullptr, 0, out);
}

}  // namespace aircaster
