/*
 * Finds and opens the best audio stream of a media file for FFmpeg decoding. The format context
 * goes to its owner as soon as it opens, so later failures need no cleanup here.
 */
#include "audio/formats/av_handles.h"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace aircaster::av {

int openBestAudioStream(const char* path, FormatContext& format, CodecContext& codec) {
    quietLogging();
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path, nullptr, nullptr) < 0) return -1;
    // A failed open frees the context itself, so ownership moves only after success.
    format.reset(fc);
    if (avformat_find_stream_info(fc, nullptr) < 0) return -1;
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) return -1;
    for (unsigned i = 0; i < fc->nb_streams; ++i)
        if (static_cast<int>(i) != index) fc->streams[i]->discard = AVDISCARD_ALL;
    AVStream* stream = fc->streams[index];
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return -1;
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return -1;
    return index;
}

void quietLogging() {
    static std::once_flag once;
    // The log level is process-wide; once_flag keeps concurrent first calls from racing.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace aircaster::av
