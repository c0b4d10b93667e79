#include "audio/formats/codec_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/formats/file_bytes.h"
#include "audio/formats/pcm_file_reader.h"

namespace aircaster {

namespace {

constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// Valid bits (2), channel mask (4) and the SubFormat GUID (16) open an extensible record's
// extra bytes.
constexpr size_t kExtensibleExtraBytes = 22;
constexpr size_t kSubFormatOffset = 6;
// The SubFormat GUID of a wave format tag is the tag in its first 32 bits followed by these.
constexpr uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The destination holds one read's worth of decoded frames.
constexpr int64_t kDestFrames = kMaxReadFrames;
// Bound on the source buffer, whatever a header's byte rate claims.
constexpr int64_t kMaxSourceBytes = 1 << 20;
// PCM-like codecs (one frame per block) take blocks in packets of about this size.
constexpr int64_t kPcmPacketBytes = 4096;
// Frames the decoder reports as errors, one after the other, before a packet is given up.
constexpr int kMaxDecodeErrors = 64;
// Calls that drain a parser at the end of the data.
constexpr int kMaxParserFlushes = 4;

__extension__ typedef __int128 Wide;

// a * b / c, saturated to int64.
int64_t mulDiv(int64_t a, int64_t b, int64_t c) {
    if (c <= 0) return 0;
    const Wide v = Wide{a} * b / c;
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : static_cast<int64_t>(v);
}

// The PCM decoder of an integer (tag 1) or float (tag 3) record, chosen by its bit depth.
AVCodecID pcmCodec(uint16_t tag, uint16_t bits) {
    const int bytes = (bits + 7) / 8;
    if (tag == kWaveFormatPcm) {
        switch (bytes) {
            case 1:
                return AV_CODEC_ID_PCM_U8;
            case 2:
                return AV_CODEC_ID_PCM_S16LE;
            case 3:
                return AV_CODEC_ID_PCM_S24LE;
            case 4:
                return AV_CODEC_ID_PCM_S32LE;
            case 8:
                return AV_CODEC_ID_PCM_S64LE;
            default:
                return AV_CODEC_ID_NONE;
        }
    }
    switch (bytes) {
        case 4:
            return AV_CODEC_ID_PCM_F32LE;
        case 8:
            return AV_CODEC_ID_PCM_F64LE;
        default:
            return AV_CODEC_ID_NONE;
    }
}

AVCodecID codecForTag(uint16_t tag, uint16_t bits) {
    if (tag == kWaveFormatPcm || tag == kWaveFormatFloat) return pcmCodec(tag, bits);
    if (tag == kWaveFormatExtensible) return AV_CODEC_ID_NONE;
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, tag);
}

// The wave format tag that an extensible record's SubFormat GUID stands for; false for a
// GUID outside the tag family.
bool subFormatTag(const WaveFormat& format, uint16_t& tag) {
    if (format.extra.size() < kExtensibleExtraBytes) return false;
    const uint8_t* guid = format.extra.data() + kSubFormatOffset;
    const uint32_t first = le32(guid);
    if (first > 0xFFFF || std::memcmp(guid + 4, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
        return false;
    tag = static_cast<uint16_t>(first);
    return tag != kWaveFormatExtensible;
}

bool isPcmCodec(AVCodecID id) {
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && d->name && std::strncmp(d->name, "pcm_", 4) == 0;
}

}  // namespace

AVCodecID codecForFormat(const WaveFormat& format) {
    if (format.formatTag != kWaveFormatExtensible)
        return codecForTag(format.formatTag, format.bitsPerSample);
    uint16_t tag = 0;
    if (!subFormatTag(format, tag)) return AV_CODEC_ID_NONE;
    return codecForTag(tag, format.bitsPerSample);
}

CodecStream::CodecStream(const WaveFormat& format, SharedFile file, uint32_t dataSize)
    : AudioStream(static_cast<int32_t>(format.sampleRate), static_cast<uint8_t>(format.channels),
                  kPeak16),
      file_(std::move(file)),
      resampler_(sampleRate(), channels()),
      averageByteRate_(format.byteRate != 0 ? format.byteRate : format.sampleRate),
      byteRateGuessed_(format.byteRate == 0),
      blockAlign_(std::max<int32_t>(format.blockAlign, 1)) {
    if (!file_.valid()) {
        setError(StreamError::CannotOpen);
        return;
    }
    dataStart_ = std::max<int64_t>(file_.seek(0, SeekFrom::Current), 0);
    // The data ends with the file, whatever the header declares.
    const int64_t held = std::max<int64_t>(file_.size() - dataStart_, 0);
    dataSize_ = dataSize == kDataToEnd ? held : std::min<int64_t>(dataSize, held);
    av::quietLogging();
    const AVCodecID id = codecForFormat(format);
    if (id == AV_CODEC_ID_NONE || !openDecoder(format, id)) {
        setError(StreamError::CodecMissing);
        return;
    }
}

CodecStream::~CodecStream() = default;

bool CodecStream::openDecoder(const WaveFormat& format, AVCodecID id) {
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder) return false;
    av::CodecParameters par(avcodec_parameters_alloc());
    if (!par) return false;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = id;
    par->codec_tag = format.formatTag;
    par->sample_rate = sampleRate();
    av_channel_layout_default(&par->ch_layout, channels());
    par->bits_per_coded_sample = format.bitsPerSample;
    par->bit_rate = averageByteRate_ * 8;
    if (isPcmCodec(id)) {
        // A PCM block is one frame, whatever the header says it is.
        blockAlign_ = channels() * std::max(av_get_bits_per_sample(id) / 8, 1);
    }
    par->block_align = blockAlign_;
    // The codec's own setup bytes: what follows the extensible part, or all the extra bytes.
    const size_t skip = format.formatTag == kWaveFormatExtensible ? kExtensibleExtraBytes : 0;
    if (format.extra.size() > skip) {
        const size_t n = format.extra.size() - skip;
        par->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return false;
        std::memcpy(par->extradata, format.extra.data() + skip, n);
        par->extradata_size = static_cast<int>(n);
    }

    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_) return false;
    if (avcodec_parameters_to_context(codec_.get(), par.get()) < 0) return false;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) return false;
    codecId_ = id;

    // Frame-based streams (MPEG audio, GSM) are cut into frames by a parser; everything else
    // goes to the decoder in whole blocks.
    parser_.reset(av_parser_init(id));
    usesParser_ = parser_ != nullptr;
    if (!usesParser_)
        framesPerBlock_ = std::max(av_get_audio_frame_duration2(par.get(), blockAlign_), 0);
    packetBytes_ = static_cast<size_t>(blockAlign_);
    if (framesPerBlock_ == 1)
        packetBytes_ *= static_cast<size_t>(std::max<int64_t>(kPcmPacketBytes / blockAlign_, 1));

    int64_t capacity = sourceBytesFor(kDestFrames);
    if (capacity <= 0) return false;
    if (capacity > kMaxSourceBytes)
        capacity = std::max<int64_t>(kMaxSourceBytes / blockAlign_, 1) * blockAlign_;
    sourceCapacity_ = static_cast<size_t>(capacity);
    source_.assign(sourceCapacity_ + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    dest_.reserve(static_cast<size_t>(kDestFrames) * channels());
    return true;
}

int64_t CodecStream::sourceBytesFor(int64_t frames) const {
    if (frames <= 0) return 0;
    if (framesPerBlock_ > 0) return (frames + framesPerBlock_ - 1) / framesPerBlock_ * blockAlign_;
    const int64_t bytes = mulDiv(frames, averageByteRate_, sampleRate()) + 1;
    return (bytes + blockAlign_ - 1) / blockAlign_ * blockAlign_;
}

// Blocks of a known frame count convert exactly; headers' byte rates are often rounded or
// wrong. Other codecs go by the average byte rate.
int64_t CodecStream::bytesToFrames(int64_t bytes) const {
    if (framesPerBlock_ > 0)
        return bytes / blockAlign_ * framesPerBlock_ +
               mulDiv(bytes % blockAlign_, framesPerBlock_, blockAlign_);
    return mulDiv(bytes, sampleRate(), averageByteRate_);
}

int64_t CodecStream::framesToBytes(int64_t frames) const {
    if (framesPerBlock_ > 0)
        return frames / framesPerBlock_ * blockAlign_ +
               mulDiv(frames % framesPerBlock_, blockAlign_, framesPerBlock_);
    return mulDiv(frames, averageByteRate_, sampleRate());
}

int64_t CodecStream::destFrames() const {
    return static_cast<int64_t>((dest_.size() - destHead_) / channels());
}

bool CodecStream::fillSource() {
    const int64_t room = static_cast<int64_t>(sourceCapacity_ - sourceBytes_);
    const int64_t wanted = std::clamp<int64_t>(dataSize_ - consumed_, 0, room);
    const size_t got =
        wanted > 0 ? readUpTo(file_, source_.data() + sourceBytes_, static_cast<size_t>(wanted))
                   : 0;
    consumed_ += static_cast<int64_t>(got);
    sourceBytes_ += got;
    return sourceBytes_ == sourceCapacity_;
}

void CodecStream::receiveFrames() {
    int errors = 0;
    for (;;) {
        const int r = avcodec_receive_frame(codec_.get(), frame_.get());
        if (r == 0) {
            resampler_.convert(*frame_, dest_);
            av_frame_unref(frame_.get());
            errors = 0;
            continue;
        }
        if (r == AVERROR(EAGAIN)) return;
        if (r == AVERROR_EOF) {
            decoderEnded_ = true;
            return;
        }
        // A damaged block: the decoder drops it and goes on with the next one.
        if (++errors > kMaxDecodeErrors) return;
    }
}

void CodecStream::decodePacket(const uint8_t* data, int size) {
    packet_->data = const_cast<uint8_t*>(data);
    packet_->size = size;
    // A decoder that still holds output asks for it to be taken first (EAGAIN), once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int r = avcodec_send_packet(codec_.get(), packet_.get());
        receiveFrames();
        if (r != AVERROR(EAGAIN)) break;
    }
    packet_->data = nullptr;
    packet_->size = 0;
}

int64_t CodecStream::convert() {
    const size_t before = dest_.size();
    if (usesParser_) {
        // The parser reads past its input: the bytes after it are zeros.
        std::memset(source_.data() + sourceBytes_, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        const uint8_t* in = source_.data();
        int left = static_cast<int>(sourceBytes_);
        while (left > 0) {
            uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser_.get(), codec_.get(), &out, &outSize, in, left,
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            in += used;
            left -= used;
            if (outSize > 0) decodePacket(out, outSize);
            if (used == 0 && outSize == 0) break;
        }
        sourceBytes_ = 0;
        // MPEG audio in WAV often declares no byte rate; its frames say the real one, which
        // the length estimate and seeking need.
        if (byteRateGuessed_ && codec_->bit_rate >= 8) {
            averageByteRate_ = codec_->bit_rate / 8;
            byteRateGuessed_ = false;
        }
    } else {
        const size_t whole =
            sourceBytes_ / static_cast<size_t>(blockAlign_) * static_cast<size_t>(blockAlign_);
        for (size_t at = 0; at < whole; at += packetBytes_)
            decodePacket(source_.data() + at, static_cast<int>(std::min(packetBytes_, whole - at)));
        // The unused bytes (less than a block) move to the front.
        std::memmove(source_.data(), source_.data() + whole, sourceBytes_ - whole);
        sourceBytes_ -= whole;
    }
    return static_cast<int64_t>((dest_.size() - before) / channels());
}

int64_t CodecStream::flush() {
    if (decoderEnded_) return 0;
    const size_t before = dest_.size();
    if (usesParser_) {
        std::memset(source_.data(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
        for (int i = 0; i < kMaxParserFlushes; ++i) {
            uint8_t* out = nullptr;
            int outSize = 0;
            av_parser_parse2(parser_.get(), codec_.get(), &out, &outSize, source_.data(), 0,
                             AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (outSize <= 0) break;
            decodePacket(out, outSize);
        }
    } else if (sourceBytes_ > 0) {
        // The tail: less than a block, which some codecs still decode.
        decodePacket(source_.data(), static_cast<int>(sourceBytes_));
        sourceBytes_ = 0;
    }
    if (avcodec_send_packet(codec_.get(), nullptr) == 0) receiveFrames();
    decoderEnded_ = true;
    resampler_.drain(dest_);
    return static_cast<int64_t>((dest_.size() - before) / channels());
}

void CodecStream::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxReadFrames);
    const size_t ch = channels();
    std::memset(samples, 0, sizeof(int32_t) * ch * static_cast<size_t>(frames));
    const auto [leading, take] = advanceRead(position_, frames, -1);
    if (!ok() || take <= 0) return;

    int32_t* at = samples + static_cast<size_t>(leading) * ch;
    size_t wanted = static_cast<size_t>(take) * ch;
    while (wanted > 0) {
        const size_t n = std::min(wanted, dest_.size() - destHead_);
        for (size_t i = 0; i < n; ++i) at[i] = fromPcm16(dest_[destHead_ + i]);
        destHead_ += n;
        at += n;
        wanted -= n;
        if (wanted == 0) break;
        dest_.clear();
        destHead_ = 0;
        // Once the end has been found, the rest of the request stays zeros.
        if (endPosition_ >= 0) break;
        const bool full = fillSource();
        if (convert() == 0 && !full && flush() == 0) {
            endPosition_ = std::max<int32_t>(
                clampFrames(int64_t{position_} - static_cast<int64_t>(wanted / ch)), 0);
            break;
        }
    }
}

int32_t CodecStream::length() {
    if (!ok()) return 0;
    if (endPosition_ >= 0) return endPosition_;
    const int64_t remaining =
        static_cast<int64_t>(sourceBytes_) + std::max<int64_t>(dataSize_ - consumed_, 0);
    return clampFrames(std::max<int64_t>(position_, 0) + bytesToFrames(remaining) + destFrames());
}

void CodecStream::resetCodec() {
    sourceBytes_ = 0;
    dest_.clear();
    destHead_ = 0;
    avcodec_flush_buffers(codec_.get());
    if (usesParser_) parser_.reset(av_parser_init(codecId_));
    usesParser_ = parser_ != nullptr;
    resampler_.reset();
    decoderEnded_ = false;
}

void CodecStream::seek(int32_t frame) {
    if (!ok()) return;
    resetCodec();
    endPosition_ = -1;
    consumed_ = 0;
    if (frame <= 0) {
        file_.seek(dataStart_, SeekFrom::Start);
        position_ = frame;
        return;
    }
    int64_t offset = framesToBytes(frame);
    if (offset > dataSize_) {
        file_.seek(dataStart_ + dataSize_, SeekFrom::Start);
        consumed_ = dataSize_;
        endPosition_ = clampFrames(bytesToFrames(dataSize_));
        position_ = frame;
        return;
    }
    // Start a little before the estimate, on a block boundary, and decode up to the target.
    const int64_t backOff = blockAlign_ > 127 ? 2 * int64_t{blockAlign_} : 256;
    offset = std::max<int64_t>(offset - backOff, 0);
    offset -= offset % blockAlign_;
    file_.seek(dataStart_ + offset, SeekFrom::Start);
    consumed_ = offset;
    position_ = clampFrames(bytesToFrames(offset));
    std::vector<int32_t> scratch(static_cast<size_t>(kMaxReadFrames) * channels());
    while (position_ < frame && endPosition_ < 0)
        read(scratch.data(), std::min(frame - position_, kMaxReadFrames));
    position_ = frame;
}

}  // namespace aircaster
