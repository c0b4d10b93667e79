#include "audio/mp3/mp3_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/error_stream.h"
#include "audio/formats/file_bytes.h"

namespace aircaster {

namespace {

using mp3::Mp3FrameHeader;

constexpr int kScanFrames = 8;             // frames averaged for the bitrate estimate
constexpr int kMaxMismatchedHeaders = 10;  // frames of another format skipped in a row
constexpr int kSeekLeadFrames = 4;         // frames decoded and discarded before a seek target
constexpr double kEstimateRounding = 0.9;  // added before flooring frame-count estimates

}  // namespace

Mp3Stream::Mp3Stream(mp3::Mp3FileReader file, const mp3::Mp3AudioData& data,
                     const Mp3FrameHeader& first)
    : AudioStream(first.sampleRate, static_cast<uint8_t>(first.channels()), kMp3PeakBound),
      file_(std::move(file)),
      audioStart_(data.start),
      audioBytes_(data.end - data.start),
      dataBytes_(data.estimateBytes()),
      first_(first),
      samplesPerFrame_(first.samplesPerFrame()),
      decoder_(std::make_unique<mp3::Mp3Decoder>(first)),
      frame_(static_cast<size_t>(mp3::kMaxSamplesPerFrame) * 2),
      body_(mp3::kMaxFrameBytes + 8) {}

Mp3Stream::~Mp3Stream() = default;

namespace {
// Where encoders write a VBRI header: this many bytes after the frame header.
constexpr int kVbriOffset = 32;
}  // namespace

bool Mp3Stream::examine(int64_t firstOffset) {
    const int crc = first_.hasCrc ? 2 : 0;
    const int side = first_.sideInfoBytes();
    uint8_t info[2 + 32 + 4 + 10 + 8];
    file_.moveTo(firstOffset + 4);
    const int64_t got = file_.readBytes(info, crc + side + 4);
    // A frame count from a Xing, Info or VBRI header in the first frame, which is then not
    // played.
    bool countHeader = false;
    uint32_t count = 0;
    if (got == crc + side + 4) {
        const uint8_t* sideInfo = info + crc;
        const uint8_t* tag = sideInfo + side;
        bool silentSide = std::all_of(sideInfo, sideInfo + side, [](uint8_t v) { return v == 0; });
        // "Info" is the same header written for constant-bitrate files.
        const bool xing = std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0;
        if (silentSide && xing) {
            uint8_t fields[8] = {};
            countHeader = file_.readBytes(fields, 8) == 8 && (be32(fields) & 1) != 0;
            count = be32(fields + 4);
        } else if (silentSide && std::memcmp(tag, "VBRI", 4) == 0) {
            uint8_t fields[14] = {};
            countHeader = file_.readBytes(fields, 14) == 14;
            count = be32(fields + 10);
        } else if (silentSide && side + crc < kVbriOffset) {
            // Encoders put VBRI 32 bytes after the header whatever the mode, which lies past
            // the side information of every frame but MPEG-1 stereo: look there too, over
            // silent bytes only, or such files would lose their frame count.
            uint8_t tail[kVbriOffset + 4 + 14] = {};
            file_.moveTo(firstOffset + 4);
            countHeader = file_.readBytes(tail, sizeof tail) == static_cast<int64_t>(sizeof tail) &&
                          std::all_of(tail, tail + kVbriOffset, [](uint8_t v) { return v == 0; }) &&
                          std::memcmp(tail + kVbriOffset, "VBRI", 4) == 0;
            count = be32(tail + kVbriOffset + 4 + 10);
        }
    }
    if (countHeader) {
        // The count claims nothing beyond what the data can hold, so that a damaged or crafted
        // header cannot make a few bytes last for hours.
        const int64_t most = audioBytes_ / first_.smallestFrameBytes();
        totalFrames_ = clampFrames(std::min<int64_t>(count, most));
    }
    if (totalFrames_ > 0) {
        decodeStart_ = firstOffset + first_.frameBytes;
        bytesPerFrame_ = static_cast<double>(dataBytes_) / totalFrames_;
        length_ = clampFrames(int64_t{totalFrames_} * samplesPerFrame_);
    } else {
        decodeStart_ = audioStart_;
        file_.moveTo(firstOffset);
        int64_t sum = 0;
        int found = 0;
        uint32_t word;
        while (found < kScanFrames && file_.sync(word)) {
            Mp3FrameHeader h = mp3::parseFrameHeader(word);
            sum += h.bitrate;
            ++found;
            if (!file_.skipBytes(h.frameBytes - 4)) break;
        }
        if (found == 0) return false;
        const double average = static_cast<double>(sum) / found;
        bytesPerFrame_ = (first_.version == 0 ? 144 : 72) * average * 1000.0 / first_.sampleRate;
        length_ = clampFrames(
            static_cast<int64_t>(std::floor(dataBytes_ / bytesPerFrame_ + kEstimateRounding)) *
            samplesPerFrame_);
    }
    file_.moveTo(decodeStart_);
    return true;
}

bool Mp3Stream::decodeNextFrame(int32_t* out, bool anyFrame) {
    int mismatched = 0;
    uint32_t word;
    while (!ended_) {
        if (!file_.sync(word)) {
            ended_ = true;
            break;
        }
        Mp3FrameHeader h = mp3::parseFrameHeader(word);
        const int bodyBytes = h.frameBytes - 4;
        if (!mp3::sameStreamFormat(h, first_)) {
            if (++mismatched > kMaxMismatchedHeaders) {
                ended_ = true;
                break;
            }
            if (!file_.skipBytes(bodyBytes)) ended_ = true;
            continue;
        }
        mismatched = 0;
        if (bodyBytes <= 0 || file_.readBytes(body_.data(), bodyBytes) != bodyBytes) {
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
        const int64_t bytesLeft = audioStart_ + dataBytes_ - file_.tell();
        const int64_t framesLeft =
            static_cast<int64_t>(std::floor(bytesLeft / bytesPerFrame_ + kEstimateRounding));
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
    position_ = clampFrames(start + frames);
    if (start >= length_) {
        std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames) * ch);
        return;
    }
    int32_t done = 0;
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
        const int32_t stopFrame = clampFrames(start + done);
        if (stopFrame < length_) length_ = stopFrame;
    }
}

void Mp3Stream::seek(int32_t frame) {
    const int64_t p = std::clamp<int64_t>(frame, 0, std::max<int32_t>(length_, 0));
    const int64_t f = p / samplesPerFrame_;
    decoder_->reset(false);
    ended_ = false;
    frameOffset_ = frameValid_ = 0;
    int64_t discard;
    if (f >= kSeekLeadFrames) {
        const int64_t target =
            audioStart_ + static_cast<int64_t>(std::floor((f - kSeekLeadFrames) * bytesPerFrame_));
        file_.moveTo(std::max(target, decodeStart_));
        discard = kSeekLeadFrames;
    } else {
        file_.moveTo(decodeStart_);
        discard = f;
    }
    for (int64_t i = 0; i < discard; ++i) {
        if (!decodeNextFrame(frame_.data(), true)) break;
    }
    producedFrames_ = f * samplesPerFrame_;
    if (decodeNextFrame(frame_.data())) {
        frameValid_ = samplesPerFrame_;
        frameOffset_ = static_cast<int>(p % samplesPerFrame_);
    }
    producedFrames_ = (f + 1) * samplesPerFrame_;
    position_ = frame;
}

StreamRef openMp3(const std::string& path) {
    OpenError err = OpenError::None;
    SharedFile file = SharedFile::open(path, kAccessRead, kShareRead | kShareWrite,
                                       FileCreation::OpenExisting, &err);
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    mp3::Mp3FileReader reader(std::move(file));
    const mp3::Mp3AudioData data = mp3::findAudioData(reader);
    reader.setEnd(data.end);
    reader.moveTo(data.start);
    // The first header gives the stream its format, so it is found before the stream exists.
    uint32_t word = 0;
    int64_t offset = 0;
    bool freeFormat = false;
    if (!reader.sync(word, &offset, &freeFormat) || freeFormat) {
        return makeErrorStream(StreamError::Corrupt);
    }
    auto* stream = new Mp3Stream(std::move(reader), data, mp3::parseFrameHeader(word));
    StreamRef ref(stream);
    if (!stream->examine(offset)) return makeErrorStream(StreamError::Corrupt);
    return ref;
}

}  // namespace aircaster
