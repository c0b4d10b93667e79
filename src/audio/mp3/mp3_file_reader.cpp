/*
 * Reads a file through one buffer and scans it for frame headers. Reads drain the buffer and call
 * refill once it is empty, while moveTo repositions inside it when it can. The methods share an
 * invariant: the file's own position is bufferStart_ + fill_, so refill reads on without seeking.
 */
#include "audio/mp3/mp3_file_reader.h"

#include <algorithm>
#include <cstring>

#include "audio/formats/file_bytes.h"
#include "audio/mp3/mp3_frame_header.h"

namespace aircaster::mp3 {

namespace {
constexpr size_t kBufferBytes = 64 * 1024;
}  // namespace

Mp3FileReader::Mp3FileReader(SharedFile file) : file_(std::move(file)), buffer_(kBufferBytes) {
    fileSize_ = std::max<int64_t>(file_.size(), 0);
    end_ = fileSize_;
    file_.seek(0, SeekFrom::Start);
}

void Mp3FileReader::setEnd(int64_t end) {
    end_ = std::clamp<int64_t>(end, 0, fileSize_);
    // Forget buffered bytes past the new end.
    if (bufferStart_ + static_cast<int64_t>(fill_) > end_) {
        // Keeps the read position unless it lies past the new end; the seek matches the file to
        // the emptied buffer.
        const int64_t at = std::min(tell(), end_);
        file_.seek(at, SeekFrom::Start);
        bufferStart_ = at;
        pos_ = fill_ = 0;
    }
}

bool Mp3FileReader::refill() {
    // The buffer is used up here, so advancing the start leaves tell() unchanged, even if nothing
    // more can be read.
    bufferStart_ += static_cast<int64_t>(fill_);
    pos_ = fill_ = 0;
    const int64_t want =
        std::min<int64_t>(static_cast<int64_t>(buffer_.size()), end_ - bufferStart_);
    if (want <= 0) return false;
    const size_t got = readUpTo(file_, buffer_.data(), static_cast<size_t>(want));
    fill_ = got;
    return got > 0;
}

int64_t Mp3FileReader::readBytes(uint8_t* data, int64_t size) {
    int64_t got = 0;
    while (got < size) {
        if (pos_ == fill_ && !refill()) break;
        const size_t take = std::min(fill_ - pos_, static_cast<size_t>(size - got));
        std::memcpy(data + got, buffer_.data() + pos_, take);
        pos_ += take;
        got += static_cast<int64_t>(take);
    }
    return got;
}

bool Mp3FileReader::skipBytes(int64_t size) {
    const int64_t target = tell() + size;
    moveTo(target);
    return target <= end_;
}

void Mp3FileReader::moveTo(int64_t offset) {
    offset = std::clamp<int64_t>(offset, 0, end_);
    // The upper bound is inclusive: there pos_ equals fill_ and the next read refills without a
    // seek.
    if (offset >= bufferStart_ && offset <= bufferStart_ + static_cast<int64_t>(fill_)) {
        pos_ = static_cast<size_t>(offset - bufferStart_);
        return;
    }
    file_.seek(offset, SeekFrom::Start);
    bufferStart_ = offset;
    pos_ = fill_ = 0;
}

// Slides a four-byte window along the data, leaving the reader just past the header on success.
// *freeFormat is only ever set to true, so the caller must clear it first.
bool Mp3FileReader::sync(uint32_t& word, int64_t* headerOffset, bool* freeFormat) {
    uint8_t b[4];
    if (readBytes(b, 4) != 4) return false;
    uint32_t w = be32(b);
    for (int shifts = 0; !isCandidateHeader(w); ++shifts) {
        if (freeFormat && isFreeFormatHeader(w)) {
            *freeFormat = true;
            break;
        }
        uint8_t next;
        if (shifts == kMaxSyncShifts || !readByte(next)) return false;
        w = (w << 8) | next;
    }
    word = w;
    if (headerOffset) *headerOffset = tell() - 4;
    return true;
}

}  // namespace aircaster::mp3
