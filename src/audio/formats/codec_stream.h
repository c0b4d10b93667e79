#pragma once
// The codec-conversion stream: the sample data of a WAV file whose format is not plain PCM
// of at most 16 bits (ADPCM, GSM, MP3, G.711, float, 24- and 32-bit PCM, the extensible
// format...), decoded block by block to 16-bit PCM at the file's own rate and channel count.
#include <cstdint>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/dsp/frame_resampler.h"
#include "audio/formats/av_handles.h"
#include "audio/formats/wave_format.h"
#include "platform/shared_file.h"

namespace aircaster {

// The codec that decodes a format record: the tag's own, the bit depth's PCM or float
// variant for tags 1 and 3, the SubFormat's for the extensible tag. AV_CODEC_ID_NONE when
// nothing decodes it.
AVCodecID codecForFormat(const WaveFormat& format);

class CodecStream : public AudioStream {
public:
    // Takes over `file`, positioned at the first data byte. Never fails outright: an invalid
    // file gives StreamError::CannotOpen, a format nothing decodes StreamError::CodecMissing. A
    // data size of 0xFFFFFFFF means the data runs to the end of the file.
    CodecStream(const WaveFormat& format, SharedFile file, uint32_t dataSize);
    ~CodecStream() override;

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return position_; }
    // Exact once the end of the data has been found, an estimate at the average byte rate
    // before.
    int32_t length() override;
    void seek(int32_t frame) override;

    // Source bytes that decode to at least `frames` frames: whole blocks where the codec's
    // blocks hold a known number of frames, else the average byte rate's share rounded up
    // to a block. 0 when the format gives no way to tell.
    int64_t sourceBytesFor(int64_t frames) const;

private:
    bool openDecoder(const WaveFormat& format, AVCodecID id);
    // Fills the free part of the source buffer from the data; false once the buffer is not
    // full afterwards (the data has ended).
    bool fillSource();
    // Decodes what the source buffer holds; the frames that came out. Unused bytes stay.
    int64_t convert();
    // Ends the stream: the parser's last packet, the tail, the decoder's delayed frames and
    // the resampler's; the frames that came out.
    int64_t flush();
    void decodePacket(const uint8_t* data, int size);
    void receiveFrames();
    // Empties both buffers and starts the codec afresh.
    void resetCodec();
    int64_t bytesToFrames(int64_t bytes) const;
    int64_t framesToBytes(int64_t frames) const;
    int64_t destFrames() const;

    SharedFile file_;
    int64_t dataStart_ = 0;
    int64_t dataSize_ = 0;
    int64_t consumed_ = 0;

    av::CodecContext codec_;
    av::Parser parser_;
    av::Packet packet_;
    av::Frame frame_;
    FrameResampler resampler_;
    AVCodecID codecId_ = AV_CODEC_ID_NONE;
    bool usesParser_ = false;
    bool decoderEnded_ = false;

    // Source bytes, followed by the zero padding the parser and decoders read past them.
    std::vector<uint8_t> source_;
    size_t sourceBytes_ = 0;
    size_t sourceCapacity_ = 0;
    // Decoded 16-bit samples not yet delivered, from destHead_ on.
    std::vector<int16_t> dest_;
    size_t destHead_ = 0;

    int64_t averageByteRate_ = 0;
    // The header gave no byte rate; the codec's own bitrate replaces the guess once known.
    bool byteRateGuessed_ = false;
    int32_t blockAlign_ = 1;
    // Frames one block decodes to; 0 when blocks vary or the codec does not say.
    int64_t framesPerBlock_ = 0;
    // Bytes of one packet in block mode: a whole number of blocks.
    size_t packetBytes_ = 0;

    int32_t position_ = 0;
    int32_t endPosition_ = -1;
};

}  // namespace aircaster
