/*
 * Turns 16-bit PCM into MP3 through one libmp3lame handle and reports what the encoder settled on.
 * open() fixes the channel count, the output rate and the output buffer, so it must succeed before
 * encode(), flush(), streamHeader() or facts() is used. encode() and flush() write into the same
 * buffer and hand out a view of it, which the next call overwrites. streamHeader() and facts()
 * read the settings back from the library rather than from the options, and supply what info_tag.h
 * needs for the frame at the start of a file.
 */
#include "encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <string>

namespace mp3enc {

namespace {

constexpr int kMaxRate = 48000;
constexpr int kMpeg1MinRate = 32000;  // 32, 44.1 and 48 kHz are MPEG-1
constexpr int kMpeg2MinRate = 16000;  // 16, 22.05 and 24 kHz are MPEG-2; below, MPEG-2.5
constexpr int kMpeg1MinKbps = 32;
constexpr int kMpeg1MaxKbps = 320;
constexpr int kMpeg2MinKbps = 8;
constexpr int kMpeg2MaxKbps = 160;
constexpr int kMpeg25MaxKbps = 64;
// libmp3lame's own bound for an output buffer: 1.25 bytes per sample plus 7200.
constexpr size_t kMp3SlackBytes = 7200;
// On libmp3lame's scale 0 is the best and slowest, 9 the worst.
constexpr int kHighQuality = 2;

int minKbps(int rate) {
    return rate >= kMpeg1MinRate ? kMpeg1MinKbps : kMpeg2MinKbps;
}
int maxKbps(int rate) {
    if (rate >= kMpeg1MinRate) return kMpeg1MaxKbps;
    return rate >= kMpeg2MinRate ? kMpeg2MaxKbps : kMpeg25MaxKbps;
}

// Forced shares joint stereo with Joint; open() tells them apart by also switching on forced
// mid/side.
MPEG_mode lameMode(ChannelMode mode) {
    switch (mode) {
        case ChannelMode::Stereo:
            return STEREO;
        case ChannelMode::Mono:
            return MONO;
        case ChannelMode::Joint:
        case ChannelMode::Forced:
            break;
    }
    return JOINT_STEREO;
}

}  // namespace

// At most one loop does any work, since a bitrate is either below or above the range of a rate.
// 48000 Hz at 24 kbit/s halves once to 24000; 8000 Hz at 128 kbit/s doubles once to 16000, where
// up to 160 is allowed. Halving ends at 8000 Hz and doubling at 48000, so a bitrate that no rate
// can carry still ends the loops, and open() leaves the verdict to libmp3lame.
int chooseOutputRate(int inputRate, int kbps) {
    int rate = inputRate;
    while (kbps < minKbps(rate) && rate / 2 >= kMpeg2MinRate / 2) rate /= 2;
    while (kbps > maxKbps(rate) && rate * 2 <= kMaxRate) rate *= 2;
    return rate;
}

// Builds each sample from its bytes, so the result does not depend on the byte order of the
// machine: 0x34 0x12 becomes 0x1234. An odd last byte is left unread, and a caller that reads in
// pieces has to carry it over.
size_t decodePcm16le(std::span<const uint8_t> bytes, std::span<int16_t> out) {
    const size_t count = std::min(bytes.size() / 2, out.size());
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i]) |
                                      static_cast<uint16_t>(bytes[2 * i + 1] << 8));
    }
    return count;
}

Mp3Encoder::~Mp3Encoder() {
    if (lame_ != nullptr) lame_close(lame_);
}

bool Mp3Encoder::open(const Options& options) {
    lame_ = lame_init();
    if (lame_ == nullptr) {
        error_ = "libmp3lame could not be initialised";
        return false;
    }
    channels_ = options.inputChannels();
    // A variable bitrate can adapt to the input's rate, so only a constant one may move the output
    // rate.
    outputRate_ = options.variable ? options.sampleRate
                                   : chooseOutputRate(options.sampleRate, options.cbrKbps());

    lame_set_num_channels(lame_, channels_);
    lame_set_in_samplerate(lame_, options.sampleRate);
    lame_set_out_samplerate(lame_, outputRate_);
    lame_set_mode(lame_, lameMode(options.mode));
    if (options.mode == ChannelMode::Forced) lame_set_force_ms(lame_, 1);
    if (options.highQuality) lame_set_quality(lame_, kHighQuality);
    if (options.protection) lame_set_error_protection(lame_, 1);
    if (options.variable) {
        lame_set_VBR(lame_, vbr_default);
        lame_set_VBR_q(lame_, options.vbrQuality);
        // Zero means that no limit was asked for, and libmp3lame keeps its own.
        if (options.bitrate != 0) lame_set_VBR_min_bitrate_kbps(lame_, options.bitrate);
        if (options.maxBitrate != 0) lame_set_VBR_max_bitrate_kbps(lame_, options.maxBitrate);
    } else {
        lame_set_VBR(lame_, vbr_off);
        lame_set_brate(lame_, options.cbrKbps());
    }
    // libmp3lame's own Info frame is left out: it has no room for it at low bitrates, and a
    // file gets the one of info_tag.h instead (a stream, which cannot be rewound, none). No
    // ID3 tags.
    lame_set_bWriteVbrTag(lame_, 0);
    lame_set_write_id3tag_automatic(lame_, 0);

    // Settles all the settings above, so they have to come first. On failure the handle stays in
    // lame_ and the destructor closes it.
    const int status = lame_init_params(lame_);
    if (status < 0) {
        error_ = "libmp3lame refused the settings: " + std::to_string(options.sampleRate) +
                 " Hz in, " + std::to_string(outputRate_) + " Hz out (error " +
                 std::to_string(status) + ")";
        return false;
    }
    // Read back after the parameters are settled, so this is the bitrate in use.
    bitrate_ = lame_get_brate(lame_);

    // Resampling upwards makes more output samples per input sample.
    const size_t ratio =
        static_cast<size_t>((outputRate_ + options.sampleRate - 1) / options.sampleRate);
    // Rounded up, the ratio is 1 for equal or lower output rates and 2 for 8000 to 16000 Hz. With
    // ratio 1 the buffer has 8192 * 5 / 4 + 7200 = 17440 bytes. The size is fixed here, which is
    // why encode() refuses larger blocks.
    mp3_.resize(kMaxFramesPerCall * ratio * 5 / 4 + kMp3SlackBytes);
    return true;
}

bool Mp3Encoder::encode(std::span<const int16_t> samples, std::span<const uint8_t>& mp3) {
    // Counted per channel: 8192 stereo frames are 16384 samples. A sample left over from an
    // incomplete frame is dropped by the division.
    const size_t frames = samples.size() / static_cast<size_t>(channels_);
    if (frames > kMaxFramesPerCall) {
        error_ = "too many samples for one encode call";
        return false;
    }
    int produced = 0;
    if (channels_ == 2) {
        // libmp3lame takes a non-const pointer but only reads the samples.
        produced = lame_encode_buffer_interleaved(lame_, const_cast<short*>(samples.data()),
                                                  static_cast<int>(frames), mp3_.data(),
                                                  static_cast<int>(mp3_.size()));
    } else {
        // Mono input goes in as both the left and the right channel.
        produced =
            lame_encode_buffer(lame_, samples.data(), samples.data(), static_cast<int>(frames),
                               mp3_.data(), static_cast<int>(mp3_.size()));
    }
    if (produced < 0) {
        error_ = "libmp3lame failed to encode (error " + std::to_string(produced) + ")";
        return false;
    }
    mp3 = std::span<const uint8_t>(mp3_.data(), static_cast<size_t>(produced));
    return true;
}

// The 7200 spare bytes in the buffer are what libmp3lame asks for here. The padding that facts()
// reports is settled by this call.
bool Mp3Encoder::flush(std::span<const uint8_t>& mp3) {
    const int produced = lame_encode_flush(lame_, mp3_.data(), static_cast<int>(mp3_.size()));
    if (produced < 0) {
        error_ = "libmp3lame failed to finish the stream (error " + std::to_string(produced) + ")";
        return false;
    }
    mp3 = std::span<const uint8_t>(mp3_.data(), static_cast<size_t>(produced));
    return true;
}

FrameHeader Mp3Encoder::streamHeader() const {
    FrameHeader h;
    // The output rate says the MPEG version: 32 kHz and above MPEG-1, 16 kHz and above
    // MPEG-2, below MPEG-2.5.
    if (outputRate_ >= kMpeg1MinRate) {
        h.version = 3;
    } else {
        h.version = outputRate_ >= kMpeg2MinRate ? 2 : 0;
    }
    // If no rate matches, the index ends at 3, for which sampleRate() gives 0. 48000 Hz gives
    // version 3 and index 1.
    for (h.rateIndex = 0; h.rateIndex < 3; ++h.rateIndex) {
        if (h.sampleRate() == outputRate_) break;
    }
    // Only a valid filler: InfoTag::forStream picks the bitrate itself.
    h.bitrateIndex = 1;
    h.protection = lame_get_error_protection(lame_) != 0;
    switch (lame_get_mode(lame_)) {
        case STEREO:
            h.channelMode = 0;
            break;
        case DUAL_CHANNEL:
            h.channelMode = 2;
            break;
        case MONO:
            h.channelMode = 3;
            break;
        default:
            h.channelMode = 1;  // joint stereo
            break;
    }
    h.copyright = static_cast<uint8_t>(lame_get_copyright(lame_) != 0);
    h.original = static_cast<uint8_t>(lame_get_original(lame_) != 0);
    h.emphasis = static_cast<uint8_t>(lame_get_emphasis(lame_) & 3);
    return h;
}

EncoderFacts Mp3Encoder::facts() const {
    EncoderFacts f;
    f.encoder = std::string("LAME") + get_lame_short_version();
    const vbr_mode vbr = lame_get_VBR(lame_);
    f.variable = vbr != vbr_off;
    switch (vbr) {
        case vbr_off:
            f.vbrMethod = 1;
            break;
        case vbr_abr:
            f.vbrMethod = 2;
            break;
        case vbr_rh:
            f.vbrMethod = 3;
            break;
        default:
            f.vbrMethod = 4;  // the default variable method
            break;
    }
    // VBR quality 4 with algorithm quality 3 gives 100 - 40 - 3 = 57. InfoTag::finish clamps the
    // result to 0 to 100.
    f.quality = 100 - 10 * lame_get_VBR_q(lame_) - lame_get_quality(lame_);
    f.bitrateKbps = f.variable ? lame_get_VBR_min_bitrate_kbps(lame_) : bitrate_;
    // A negative value means that the filter is off, which EncoderFacts expresses as 0.
    f.lowpassHz = std::max(lame_get_lowpassfreq(lame_), 0);
    f.athType = lame_get_ATHtype(lame_);
    switch (lame_get_mode(lame_)) {
        case MONO:
            f.stereoMode = 0;
            break;
        case STEREO:
            f.stereoMode = 1;
            break;
        case DUAL_CHANNEL:
            f.stereoMode = 2;
            break;
        default:
            // Joint and forced mid/side are the same mode to libmp3lame; only the force flag
            // separates them.
            f.stereoMode = lame_get_force_ms(lame_) != 0 ? 4 : 3;
            break;
    }
    f.inputRate = lame_get_in_samplerate(lame_);
    f.delay = lame_get_encoder_delay(lame_);
    f.padding = lame_get_encoder_padding(lame_);
    return f;
}

}  // namespace mp3enc
