/*
 * Decodes an MP3 file frame by frame into 32-bit samples, reading it through one 64 KB buffer.
 * openMp3 finds the first header, builds the stream from it and calls examine, which must come
 * before a read or seek because it sets the start offset, the bytes per frame and the length. From
 * then on read and seek both pull frames through decodeNextFrame, which syncs to a header, loads
 * the frame body and hands it to the decoder. They share frame_, which keeps the part of a decoded
 * frame not yet delivered. The length may be an estimate, so it is revised after each decoded
 * frame and cut when decoding stops.
 */
#include "audio/mp3_stream.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/file_bytes.h"

namespace aircaster {

namespace {

using mp3::Mp3FrameHeader;

constexpr int64_t kTagBytes = 128;         // an ID3v1 tag assumed at the end of every file
constexpr int kMaxSyncShifts = 65535;      // bytes searched for a header
constexpr int kScanFrames = 8;             // frames averaged for the bitrate estimate
constexpr int kMaxMismatchedHeaders = 10;  // frames of another format skipped in a row
constexpr int kSeekLeadFrames = 4;         // frames decoded and discarded before a seek target
constexpr double kEstimateRounding = 0.9;  // added before flooring frame-count estimates
constexpr size_t kFileBufferBytes = 64 * 1024;

}  // namespace

Mp3Stream::Mp3Stream(SharedFile file, const Mp3FrameHeader& first)
    : AudioStream(first.sampleRate, static_cast<uint8_t>(first.channels()), kMp3PeakBound),
      file_(std::move(file)),
      first_(first),
      samplesPerFrame_(first.samplesPerFrame()),
      decoder_(std::make_unique<mp3::Mp3Decoder>(first)),
      frame_(static_cast<size_t>(mp3::kMaxSamplesPerFrame) * 2),
      body_(mp3::kMaxFrameBytes + 8),
      buffer_(kFileBufferBytes) {
    // A file shorter than the assumed tag counts as 0 data bytes, not a negative number.
    dataBytes_ = std::max<int64_t>(file_.size() - kTagBytes, 0);
}

Mp3Stream::~Mp3Stream() = default;

bool Mp3Stream::readByte(uint8_t& b) {
    if (bufferPos_ == bufferFill_) {
        // bufferStart_ is the file offset of buffer_[0]. Advancing it by the old fill before
        // clearing the fill keeps the current position unchanged, even if the read then fails.
        bufferStart_ += static_cast<int64_t>(bufferFill_);
        bufferPos_ = 0;
        bufferFill_ = 0;
        long n = file_.read(std::span<uint8_t>(buffer_.data(), buffer_.size()));
        if (n <= 0) return false;
        bufferFill_ = static_cast<size_t>(n);
    }
    b = buffer_[bufferPos_++];
    return true;
}

// Copies whole runs out of the buffer and lets readByte do the refilling, one byte at a time. A
// result below `size` means the data ended or a read failed, so callers compare the count.
int64_t Mp3Stream::readBytes(uint8_t* data, int64_t size) {
    int64_t got = 0;
    while (got < size) {
        if (bufferPos_ == bufferFill_) {
            uint8_t b;
            if (!readByte(b)) break;
            data[got++] = b;
            continue;
        }
        size_t take = std::min(bufferFill_ - bufferPos_, static_cast<size_t>(size - got));
        std::memcpy(data + got, buffer_.data() + bufferPos_, take);
        bufferPos_ += take;
        got += static_cast<int64_t>(take);
    }
    return got;
}

bool Mp3Stream::skipBytes(int64_t size) {
    int64_t inBuffer = static_cast<int64_t>(bufferFill_ - bufferPos_);
    if (size <= inBuffer) {
        bufferPos_ += static_cast<size_t>(size);
        return true;
    }
    // Moving past the end of the file is not refused, only reported: with 100 bytes left, skipping
    // 100 returns true and skipping 101 returns false.
    int64_t target = tell() + size;
    moveTo(target);
    return target <= file_.size();
}

void Mp3Stream::moveTo(int64_t offset) {
    if (offset < 0) offset = 0;
    // The end of the buffer counts as inside it. The file's own position is already there, so the
    // next readByte refills without a seek.
    if (offset >= bufferStart_ && offset <= bufferStart_ + static_cast<int64_t>(bufferFill_)) {
        bufferPos_ = static_cast<size_t>(offset - bufferStart_);
        return;
    }
    file_.seek(offset, SEEK_SET);
    bufferStart_ = offset;
    bufferPos_ = 0;
    bufferFill_ = 0;
}

// Slides a four-byte window forward one byte at a time until it looks like a header. On success
// the position is just after the header, which is why callers then take frameBytes - 4 bytes. On
// failure `word` is untouched but the bytes searched are consumed.
bool Mp3Stream::sync(uint32_t& word, int64_t* headerOffset) {
    uint8_t b[4];
    if (readBytes(b, 4) != 4) return false;
    uint32_t w = be32(b);
    int shifts = 0;
    while (!mp3::isCandidateHeader(w)) {
        if (shifts == kMaxSyncShifts) return false;
        uint8_t next;
        if (!readByte(next)) return false;
        w = (w << 8) | next;
        ++shifts;
    }
    word = w;
    if (headerOffset) *headerOffset = tell() - 4;
    return true;
}

namespace {
// Where encoders write a VBRI header: this many bytes after the frame header.
constexpr int kVbriOffset = 32;
}  // namespace

// Looks in the first frame for a header carrying a frame count. With one, length and bytes per
// frame follow from that count; without one, both are estimated from the bitrates of the first few
// frames. Leaves the stream positioned at decodeStart_, ready for decoding.
bool Mp3Stream::examine(int64_t firstOffset) {
    const int crc = first_.hasCrc ? 2 : 0;
    const int side = first_.sideInfoBytes();
    uint8_t info[2 + 32 + 4 + 10 + 8];
    moveTo(firstOffset + 4);
    int64_t got = readBytes(info, crc + side + 4);
    decodeStart_ = firstOffset;
    if (got == crc + side + 4) {
        const uint8_t* sideInfo = info + crc;
        const uint8_t* tag = sideInfo + side;
        bool silentSide = std::all_of(sideInfo, sideInfo + side, [](uint8_t v) { return v == 0; });
        // "Info" is the same header written for constant-bitrate files.
        const bool xing = std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0;
        if (silentSide && xing) {
            uint8_t fields[8];
            // Bit 0 of the flags says that a frame count follows. Without it the count is left
            // alone and the estimate below is used.
            if (readBytes(fields, 8) == 8 && (be32(fields) & 1) != 0) {
                // Capped because a larger value would turn negative in an int32_t and be taken for
                // no count at all.
                totalFrames_ =
                    static_cast<int32_t>(std::min<uint32_t>(be32(fields + 4), INT32_MAX));
                // The frame holding the count carries no audio, so decoding starts at the one
                // after it.
                decodeStart_ = firstOffset + first_.frameBytes;
            }
        } else if (silentSide && std::memcmp(tag, "VBRI", 4) == 0) {
            uint8_t fields[14];
            if (readBytes(fields, 14) == 14) {
                totalFrames_ =
                    static_cast<int32_t>(std::min<uint32_t>(be32(fields + 10), INT32_MAX));
                decodeStart_ = firstOffset + first_.frameBytes;
            }
        } else if (silentSide && side + crc < kVbriOffset) {
            // Encoders put VBRI 32 bytes after the header whatever the mode, which lies past
            // the side information of every frame but MPEG-1 stereo: look there too, over
            // silent bytes only, or such files would lose their frame count.
            uint8_t tail[kVbriOffset + 4 + 14];
            moveTo(firstOffset + 4);
            if (readBytes(tail, sizeof tail) == static_cast<int64_t>(sizeof tail) &&
                std::all_of(tail, tail + kVbriOffset, [](uint8_t v) { return v == 0; }) &&
                std::memcmp(tail + kVbriOffset, "VBRI", 4) == 0) {
                totalFrames_ = static_cast<int32_t>(
                    std::min<uint32_t>(be32(tail + kVbriOffset + 4 + 10), INT32_MAX));
                decodeStart_ = firstOffset + first_.frameBytes;
            }
        }
    }
    // This is the samples of a frame divided by 8, as 1152 / 8 = 144. At 128 kbit/s and 44100 Hz a
    // frame averages 144 * 128 * 1000 / 44100, about 417.96 bytes.
    const int factor = first_.version == 0 ? 144 : 72;
    if (totalFrames_ > 0) {
        bytesPerFrame_ = static_cast<double>(dataBytes_) / totalFrames_;
        length_ = clampFrames(int64_t{totalFrames_} * samplesPerFrame_);
    } else {
        // Zero marks the length as estimated; updateLength tests for it.
        totalFrames_ = 0;
        moveTo(firstOffset);
        int64_t sum = 0;
        int found = 0;
        uint32_t word;
        while (found < kScanFrames && sync(word)) {
            Mp3FrameHeader h = mp3::parseFrameHeader(word);
            sum += h.bitrate;
            ++found;
            // The frame is counted before the skip, so a file that ends inside its only frame
            // still yields an average.
            if (!skipBytes(h.frameBytes - 4)) break;
        }
        if (found == 0) return false;
        double average = static_cast<double>(sum) / found;
        bytesPerFrame_ = factor * average * 1000.0 / first_.sampleRate;
        // Starting at offset 0 is enough: openMp3 found its header within the same search limit
        // from there, so sync reaches it again.
        decodeStart_ = 0;
        // The added 0.9 makes a remainder of about a tenth of a frame or more count as a whole
        // one: 10.2 frames become 11, 10.05 become 10.
        length_ = clampFrames(
            static_cast<int64_t>(std::floor(dataBytes_ / bytesPerFrame_ + kEstimateRounding)) *
            samplesPerFrame_);
    }
    moveTo(decodeStart_);
    return true;
}

// Writes one frame of samples to `out`, which needs room for samplesPerFrame_ samples per channel.
// A frame the decoder rejects is passed over, unless anyFrame is set: then it returns true
// although no samples were produced. Once ended_ is set, calls return false until seek clears it.
bool Mp3Stream::decodeNextFrame(int32_t* out, bool anyFrame) {
    int mismatched = 0;
    uint32_t word;
    while (!ended_) {
        if (!sync(word)) {
            ended_ = true;
            break;
        }
        Mp3FrameHeader h = mp3::parseFrameHeader(word);
        const int bodyBytes = h.frameBytes - 4;
        if (!mp3::sameStreamFormat(h, first_)) {
            // Ten mismatched frames in a row are skipped and the eleventh ends the stream. A
            // matching header starts the count again.
            if (++mismatched > kMaxMismatchedHeaders) {
                ended_ = true;
                break;
            }
            if (!skipBytes(bodyBytes)) ended_ = true;
            continue;
        }
        mismatched = 0;
        if (bodyBytes <= 0 || readBytes(body_.data(), bodyBytes) != bodyBytes) {
            ended_ = true;  // the file ends inside this frame
            break;
        }
        if (decoder_->decodeFrame(h, body_.data(), bodyBytes, out)) {
            producedFrames_ += samplesPerFrame_;
            updateLength();
            return true;
        }
        if (anyFrame) return true;
    }
    return false;
}

void Mp3Stream::updateLength() {
    int64_t estimate = int64_t{totalFrames_} * samplesPerFrame_;
    if (totalFrames_ == 0) {
        // Reading into the last 128 bytes makes this negative; the maximum taken at the end keeps
        // the length from falling below what has been decoded.
        const int64_t bytesLeft = dataBytes_ - tell();
        const int64_t framesLeft =
            static_cast<int64_t>(std::floor(bytesLeft / bytesPerFrame_ + kEstimateRounding));
        // With 2 frames of 1152 decoded and 4180 bytes left at 418 per frame, 10 more are
        // expected: 2304 + 11520 = 13824.
        estimate = producedFrames_ + framesLeft * samplesPerFrame_;
    }
    // Until decoding meets the end of the data another frame may follow, whatever the estimate
    // says: the length stays a frame past what has been decoded, so that a reader going by the
    // length reads on to the real end.
    length_ = clampFrames(std::max(estimate, producedFrames_ + samplesPerFrame_));
}

void Mp3Stream::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    const int ch = channels();
    const int64_t start = position_;
    // The position advances by the full request, even where the samples turn out to be silence.
    position_ = clampFrames(start + frames);
    if (start >= length_) {
        std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames) * ch);
        return;
    }
    int32_t done = 0;
    // seek keeps a negative position as given. From -100, a read of 512 frames gives 100 silent
    // ones and then 412 from the start of the audio.
    if (start < 0) {
        int32_t lead = static_cast<int32_t>(std::min<int64_t>(-start, frames));
        std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(lead) * ch);
        done = lead;
    }
    bool stopped = false;
    while (done < frames) {
        if (frameOffset_ < frameValid_) {
            int32_t take = std::min(frames - done, frameValid_ - frameOffset_);
            std::memcpy(samples + static_cast<size_t>(done) * ch,
                        frame_.data() + static_cast<size_t>(frameOffset_) * ch,
                        sizeof(int32_t) * static_cast<size_t>(take) * ch);
            frameOffset_ += take;
            done += take;
            continue;
        }
        // When at least a whole frame is still wanted it is decoded straight into the caller's
        // buffer, saving a copy. This is reached only once frame_ is used up, so the order of
        // samples holds.
        if (frames - done >= samplesPerFrame_) {
            if (!decodeNextFrame(samples + static_cast<size_t>(done) * ch)) {
                stopped = true;
                break;
            }
            done += samplesPerFrame_;
            continue;
        }
        if (!decodeNextFrame(frame_.data())) {
            stopped = true;
            break;
        }
        frameOffset_ = 0;
        frameValid_ = samplesPerFrame_;
    }
    if (stopped) {
        std::memset(samples + static_cast<size_t>(done) * ch, 0,
                    sizeof(int32_t) * static_cast<size_t>(frames - done) * ch);
        // The real end is now known, so an estimate that was too long is cut to it and later reads
        // there return silence at once.
        const int32_t stopFrame = clampFrames(start + done);
        if (stopFrame < length_) length_ = stopFrame;
    }
}

// Jumps to an estimated byte offset, decodes a few frames only to discard them, then leaves the
// target frame in frame_ for read. With 1152 samples and 417.96 bytes per frame, seeking to 100000
// gives f = 86, starts at byte 34272 (82 frames in) and sets frameOffset_ to 928.
void Mp3Stream::seek(int32_t frame) {
    const int64_t p = std::clamp<int64_t>(frame, 0, std::max<int32_t>(length_, 0));
    const int64_t f = p / samplesPerFrame_;
    decoder_->reset(false);
    ended_ = false;
    frameOffset_ = frameValid_ = 0;
    int64_t discard;
    if (f >= kSeekLeadFrames) {
        int64_t target = static_cast<int64_t>(std::floor((f - kSeekLeadFrames) * bytesPerFrame_));
        // An early target must not land before the first audio frame, where the frame holding the
        // count may lie.
        moveTo(std::max(target, decodeStart_));
        discard = kSeekLeadFrames;
    } else {
        moveTo(decodeStart_);
        discard = f;
    }
    for (int64_t i = 0; i < discard; ++i) {
        // MP3 frames can borrow data from earlier ones, so the first frames after a jump may fail
        // to decode. anyFrame makes those count too; otherwise the discarding would run past the
        // target.
        if (!decodeNextFrame(frame_.data(), true)) break;
    }
    // Set before the target frame is decoded because updateLength builds its estimate on it, and
    // the discarded frames have changed it.
    producedFrames_ = f * samplesPerFrame_;
    if (decodeNextFrame(frame_.data())) {
        frameValid_ = samplesPerFrame_;
        frameOffset_ = static_cast<int>(p % samplesPerFrame_);
    }
    producedFrames_ = (f + 1) * samplesPerFrame_;
    // Stores the requested frame, not the clamped one, so that read can supply silence before the
    // start or past the end.
    position_ = frame;
}

StreamRef openMp3(const std::string& path) {
    OpenError err = OpenError::None;
    SharedFile file = SharedFile::open(path, kAccessRead, kShareRead | kShareWrite,
                                       FileCreation::OpenExisting, &err);
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    // Find the first header before the stream exists, so its format is known.
    uint8_t b[4];
    long n = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the four header bytes
    // are in.
    int64_t got = 0;
    while (got < 4 && (n = file.read(std::span<uint8_t>(b + got, 4 - got))) > 0) got += n;
    if (got < 4) return makeErrorStream(StreamError::Corrupt);
    uint32_t w = be32(b);
    int shifts = 0;
    int64_t offset = 0;
    uint8_t chunk[4096];
    size_t chunkPos = 0;
    size_t chunkFill = 0;
    while (!mp3::isCandidateHeader(w)) {
        if (shifts == kMaxSyncShifts) return makeErrorStream(StreamError::Corrupt);
        if (chunkPos == chunkFill) {
            long r = file.read(std::span<uint8_t>(chunk, sizeof chunk));
            if (r <= 0) return makeErrorStream(StreamError::Corrupt);
            chunkFill = static_cast<size_t>(r);
            chunkPos = 0;
        }
        w = (w << 8) | chunk[chunkPos++];
        ++shifts;
        ++offset;
    }
    const Mp3FrameHeader first = mp3::parseFrameHeader(w);
    // The search read ahead in chunks directly from the file, so the file is rewound before the
    // stream begins its own buffering.
    file.seek(0, SEEK_SET);
    auto* stream = new Mp3Stream(std::move(file), first);
    // Held before examine runs, so that the failure return below also deletes the stream.
    StreamRef ref(stream);
    if (!stream->examine(offset)) return makeErrorStream(StreamError::Corrupt);
    return ref;
}

}  // namespace aircaster
