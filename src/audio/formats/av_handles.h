#pragma once
// Owners of FFmpeg's objects, so that every path out of a decoder frees what it made.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <memory>

namespace aircaster::av {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct CodecParametersFree {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct ResamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FormatContextClose {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using CodecParameters = std::unique_ptr<AVCodecParameters, CodecParametersFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Parser = std::unique_ptr<AVCodecParserContext, ParserClose>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFree>;
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextClose>;

// Opens `path` and the decoder of its best audio stream; every other stream (video above
// all) is set to be discarded, though the demuxer may still deliver a stray packet of one.
// The stream's index, or -1 when the file has no audio stream that a decoder opens for.
int openBestAudioStream(const char* path, FormatContext& format, CodecContext& codec);

// Keeps FFmpeg's own diagnostics (a damaged frame, a skipped packet) off standard error:
// the decoders here report what matters through their results. Idempotent.
void quietLogging();

}  // namespace aircaster::av
