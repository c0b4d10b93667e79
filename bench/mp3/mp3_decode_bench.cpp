// Decodes MP3 files to memory with the built-in decoder, libmpg123 and FFmpeg's mp3float
// decoder, side by side, and prints the wall times and the ratios (ours / theirs).
//
//   mp3_decode_bench [--runs N] file.mp3...
//
// Each decoder decodes each file N times (default 3); the best time counts. Every decoder
// delivers interleaved 16-bit samples into one memory buffer (ours through the sample
// format's conversion, mp3float from its planar floats).
#include <mpg123.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/mp3/mp3_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double seconds = 0;
    size_t samples = 0;  // 16-bit samples delivered
};

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

Result decodeOurs(const std::string& path, std::vector<int16_t>& out) {
    // The measured time covers opening the stream by path as well as decoding and converting.
    auto t0 = Clock::now();
    aircaster::StreamRef s = aircaster::openMp3(path);
    if (!s->ok()) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(2);
    }
    constexpr int32_t kChunk = 8192;
    const size_t ch = s->channels();
    std::vector<int32_t> buf(kChunk * ch);
    size_t n = 0;
    while (s->position() < s->length()) {
        // Taken before read(), which moves the position on by the full chunk even when the stream
        // ends inside it.
        const int32_t before = s->position();
        s->read(buf.data(), kChunk);
        // read() fills the whole chunk and pads with zeros past the end, so only the frames before
        // the length count. With a length of 20000 and a start at 16384, 3616 frames are valid,
        // which is 7232 samples in stereo. The length is asked for again after the read because an
        // estimate may have become exact.
        const size_t valid = static_cast<size_t>(std::clamp(s->length() - before, 0, kChunk)) * ch;
        // Growing to twice the need keeps resizes rare. The vector's size is therefore only
        // capacity; n tells how much of it is filled.
        if (out.size() < n + valid) out.resize((n + valid) * 2);
        aircaster::toPcm16(buf.data(), out.data() + n, valid);
        n += valid;
    }
    return {std::chrono::duration<double>(Clock::now() - t0).count(), n};
}

Result decodeMpg123(const std::vector<uint8_t>& in, std::vector<int16_t>& out) {
    auto t0 = Clock::now();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Feed mode takes the input from memory through mpg123_decode(), and has to be opened before
    // the first such call.
    mpg123_open_feed(mh);
    size_t n = 0;
    size_t done = 0;
    if (out.size() < 1 << 20) out.resize(1 << 20);
    // Hands over the whole file at once; the later calls pass no input and only fetch output. The
    // library counts output in bytes, hence the factor 2 here and the division of done by 2.
    int rc = mpg123_decode(mh, in.data(), in.size(), reinterpret_cast<unsigned char*>(out.data()),
                           (out.size() - n) * 2, &done);
    n += done / 2;
    // Other codes, such as the one announcing a new format, may come with no output and must not
    // end the loop. Needing more input means the end here, as everything was fed already.
    while (rc != MPG123_ERR && rc != MPG123_NEED_MORE) {
        // Doubling may move the buffer, so the output pointer is formed anew for each call.
        if (out.size() - n < 65536) out.resize(out.size() * 2);
        rc = mpg123_decode(mh, nullptr, 0, reinterpret_cast<unsigned char*>(out.data() + n),
                           (out.size() - n) * 2, &done);
        n += done / 2;
    }
    mpg123_delete(mh);
    return {std::chrono::duration<double>(Clock::now() - t0).count(), n};
}

Result decodeMp3Float(const std::vector<uint8_t>& in, std::vector<int16_t>& out) {
    auto t0 = Clock::now();
    const AVCodec* codec = avcodec_find_decoder_by_name("mp3float");
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MP3);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t n = 0;
    // Takes every frame the decoder has ready and appends it at n. It stops at the first nonzero
    // result, which also covers the decoder merely wanting another packet.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int ch = frame->ch_layout.nb_channels;
            const size_t count = static_cast<size_t>(frame->nb_samples) * ch;
            if (out.size() < n + count) out.resize((n + count) * 2);
            for (int c = 0; c < ch; ++c) {
                const float* src = reinterpret_cast<const float*>(frame->extended_data[c]);
                // Each plane fills every ch-th slot starting at its own channel: in stereo,
                // channel 1 goes to n + 1, n + 3 and so on.
                int16_t* dst = out.data() + n + c;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    float v = src[i] * 32768.0f;
                    // Clipping has to come before the cast, since converting an out-of-range float
                    // to int16_t is undefined. A sample of 1.0 scales to 32768 and becomes 32767.
                    v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                    dst[static_cast<size_t>(i) * ch] = static_cast<int16_t>(v);
                }
            }
            n += count;
        }
    };
    const uint8_t* p = in.data();
    size_t left = in.size();
    while (left > 0 || pkt->size == 0) {
        int used = av_parser_parse2(parser, ctx, &pkt->data, &pkt->size, p, static_cast<int>(left),
                                    AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        p += used;
        left -= static_cast<size_t>(used);
        // The parser can consume input without completing a packet; the size is then 0 and there
        // is nothing to send yet.
        if (pkt->size > 0) {
            avcodec_send_packet(ctx, pkt);
            drain();
        } else if (left == 0) {
            break;
        }
    }
    // A null packet tells the decoder that the input is over, so the last drain also gets frames
    // it was holding back.
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return {std::chrono::duration<double>(Clock::now() - t0).count(), n};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        // Counts as the option only when a value follows; as the last argument it is taken for a
        // file name.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: mp3_decode_bench [--runs N] file.mp3...\n");
        return 2;
    }
    std::printf("%-28s %10s %10s %10s %12s %12s\n", "file", "ours s", "mpg123 s", "mp3float s",
                "ours/mpg123", "ours/mp3float");
    for (const std::string& path : files) {
        const std::vector<uint8_t> bytes = readFile(path);
        // Shared by all decoders and runs of this file, so later runs mostly find it large enough
        // already.
        std::vector<int16_t> out;
        Result best[3];
        for (int r = 0; r < runs; ++r) {
            Result now[3] = {decodeOurs(path, out), decodeMpg123(bytes, out),
                             decodeMp3Float(bytes, out)};
            for (int d = 0; d < 3; ++d) {
                // The first run is taken as it is, because the initial 0 seconds could not be
                // beaten.
                if (r == 0 || now[d].seconds < best[d].seconds) best[d] = now[d];
            }
        }
        // Without a slash the search gives npos, and npos + 1 wraps to 0, which keeps the whole
        // path.
        std::string name = path.substr(path.find_last_of('/') + 1);
        // A ratio below 1 means that our decoder was the faster one.
        std::printf("%-28s %10.3f %10.3f %10.3f %12.3f %12.3f\n", name.c_str(), best[0].seconds,
                    best[1].seconds, best[2].seconds, best[0].seconds / best[1].seconds,
                    best[0].seconds / best[2].seconds);
        std::printf("%-28s samples: ours %zu, mpg123 %zu, mp3float %zu\n", "", best[0].samples,
                    best[1].samples, best[2].samples);
    }
    return 0;
}
