#pragma once
// The built-in MPEG-1, MPEG-2 and MPEG-2.5 Layer III reader: an AudioStream over an ".mp3" file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_stream.h"
#include "audio/mp3/mp3_decoder.h"
#include "audio/mp3/mp3_file_reader.h"
#include "audio/mp3/mp3_frame_header.h"
#include "audio/mp3/mp3_tags.h"

namespace aircaster {

// Peak bound of an MP3 stream: decoded samples may overshoot 16-bit full scale.
constexpr int32_t kMp3PeakBound = 0x200000;

class Mp3Stream : public AudioStream {
public:
    // Use openMp3; the constructor takes the file, where its audio data lies and the first
    // frame header found in it.
    Mp3Stream(mp3::Mp3FileReader file, const mp3::Mp3AudioData& data,
              const mp3::Mp3FrameHeader& first);
    ~Mp3Stream() override;

    void read(int32_t* samples, int32_t frames) override;
    int32_t position() override { return position_; }
    int32_t length() override { return length_; }
    void seek(int32_t frame) override;

    // For tests and tools: the bytes-per-frame figure used by the estimates, and the frame
    // count of a Xing, Info or VBRI header, bounded by what the data can hold (0 without one).
    double bytesPerFrame() const { return bytesPerFrame_; }
    int32_t totalFrames() const { return totalFrames_; }

private:
    friend StreamRef openMp3(const std::string& path);

    // Reads the first frame's side information, a Xing, Info or VBRI header or the bitrate
    // scan; false when no frame is usable.
    bool examine(int64_t firstOffset);

    // Decodes the next decodable frame into `out`; false when decoding has ended. With
    // `anyFrame`, returns after the next frame of the stream's format even if its main data
    // could not be decoded (seeks count such frames among those they discard).
    bool decodeNextFrame(int32_t* out, bool anyFrame = false);
    // After a decoded frame: the estimate (the header's frame count, or the frames decoded
    // plus those the bytes left would hold), but never at or below the frames decoded so far.
    void updateLength();

    mp3::Mp3FileReader file_;
    int64_t audioStart_ = 0;  // the first byte after any leading ID3v2 tags
    int64_t audioBytes_ = 0;  // bytes from there to the trailing tags
    int64_t dataBytes_ = 0;   // the byte count of the estimates
    mp3::Mp3FrameHeader first_;
    int32_t totalFrames_ = 0;
    double bytesPerFrame_ = 0.0;
    int samplesPerFrame_ = 1152;
    int32_t position_ = 0;
    int32_t length_ = 0;
    int64_t decodeStart_ = 0;  // file offset where decoding (re)starts
    bool ended_ = false;
    int64_t producedFrames_ = 0;  // output frames decoded so far, counted from frame 0

    std::unique_ptr<mp3::Mp3Decoder> decoder_;
    std::vector<int32_t> frame_;  // the decoded-frame buffer
    int frameOffset_ = 0;         // next unread output frame in frame_
    int frameValid_ = 0;          // output frames held in frame_
    std::vector<uint8_t> body_;   // one frame's bytes after the header
};

// Opens an ".mp3" file: an Mp3Stream, or an error stream with code 4 (the file cannot be
// opened) or 3 (no usable first frame; a free-format stream, whose frame size no header
// states, counts as none).
StreamRef openMp3(const std::string& path);

}  // namespace aircaster
