/*
 * Streams fixed-size compressed frames from a file as mono samples at any read size. Whole frames
 * are decoded straight into the caller's buffer, and the unread rest of a partly used frame waits
 * in frame_ for the next read. The file position, the decoder state and offset_ must move
 * together, so seek sets all three.
 */
#include "audio/formats/gsm_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "audio/error_stream.h"
#include "audio/formats/file_bytes.h"

namespace aircaster {

StreamRef openGsm(const std::string& path) {
    SharedFile file =
        SharedFile::open(path, kAccessRead, kShareRead | kShareWrite, FileCreation::OpenExisting);
    if (!file.valid()) return makeErrorStream(StreamError::CannotOpen);
    return StreamRef(new GsmReader(std::move(file)));
}

GsmReader::GsmReader(SharedFile file)
    : AudioStream(kGsmSampleRate, 1, kGsmPeak), file_(std::move(file)) {}

int32_t GsmReader::length() {
    // Division drops a partial frame at the end: 119 bytes give 3 frames, 480 samples.
    const int64_t frames =
        std::max<int64_t>(file_.size(), 0) / static_cast<int64_t>(kGsmFrameBytes);
    return static_cast<int32_t>(std::min<int64_t>(frames * kGsmFrameSamples, INT32_MAX));
}

void GsmReader::decodeNext(int32_t* out) {
    std::array<uint8_t, kGsmFrameBytes> bytes{};
    if (readFully(file_, bytes.data(), bytes.size())) {
        decoder_.decode(bytes.data(), out);
    } else {
        std::fill(out, out + kGsmFrameSamples, 0);
    }
}

void GsmReader::seek(int32_t frame) {
    // The decoder starts afresh at the target frame, so the samples after a seek can differ from
    // those of a straight read, which carries state from earlier frames.
    decoder_.reset();
    offset_ = kGsmFrameSamples;
    position_ = frame;
    const int32_t len = length();
    if (frame > 0 && frame <= len) {
        file_.seek(int64_t{frame / kGsmFrameSamples} * kGsmFrameBytes, SeekFrom::Start);
        decodeNext(frame_.data());
        offset_ = frame % kGsmFrameSamples;
    } else if (frame > len) {
        file_.seek(int64_t{len / kGsmFrameSamples} * kGsmFrameBytes, SeekFrom::Start);
    } else {
        file_.seek(0, SeekFrom::Start);
    }
}

void GsmReader::read(int32_t* samples, int32_t frames) {
    if (frames <= 0) return;
    frames = std::min(frames, kMaxReadFrames);
    // Cleared first, so that whatever lies before the start or after the end of the recording is
    // silence.
    std::memset(samples, 0, sizeof(int32_t) * static_cast<size_t>(frames));
    const auto [leading, take] = advanceRead(position_, frames, length());
    if (take <= 0) return;
    int32_t* out = samples + leading;

    int32_t left = static_cast<int32_t>(take);
    // After a seek to a frame's start or an emptied buffer this may be 0 or 160; the copy handles
    // both.
    const int32_t buffered = std::min(left, kGsmFrameSamples - offset_);
    std::copy_n(frame_.data() + offset_, buffered, out);
    offset_ += buffered;
    out += buffered;
    left -= buffered;
    while (left >= kGsmFrameSamples) {
        decodeNext(out);
        out += kGsmFrameSamples;
        left -= kGsmFrameSamples;
    }
    if (left > 0) {
        decodeNext(frame_.data());
        std::copy_n(frame_.data(), left, out);
        // The rest of the decoded frame, from this index on, serves the next read.
        offset_ = left;
    }
}

}  // namespace aircaster
