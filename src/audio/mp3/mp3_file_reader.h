#pragma once
// Buffered reading of an ".mp3" file for the frame search and the frame bodies: a byte at a
// time through a 64 KB buffer, never past the end of the audio data (an ID3v1 tag or an
// appended ID3v2 tag is not searched for frames).
#include <cstdint>
#include <vector>

#include "platform/shared_file.h"

namespace aircaster::mp3 {

// Bytes searched past the first four for a frame header before the search gives up.
inline constexpr int kMaxSyncShifts = 65535;

class Mp3FileReader {
public:
    explicit Mp3FileReader(SharedFile file);

    int64_t fileSize() const { return fileSize_; }
    // Reads stop at `end` (at most the file's size).
    void setEnd(int64_t end);

    bool readByte(uint8_t& b) {
        if (pos_ == fill_ && !refill()) return false;
        b = buffer_[pos_++];
        return true;
    }
    // The count read: less than `size` only at the end.
    int64_t readBytes(uint8_t* data, int64_t size);
    // False when the skip goes past the end.
    bool skipBytes(int64_t size);
    void moveTo(int64_t offset);
    int64_t tell() const { return bufferStart_ + static_cast<int64_t>(pos_); }

    // Finds the next candidate frame header, searching at most kMaxSyncShifts bytes past the
    // first four; false at the end or when the search gives up. With `freeFormat`, a header
    // that is a candidate but for its free-format bitrate ends the search too, returning true
    // with *freeFormat set.
    bool sync(uint32_t& word, int64_t* headerOffset = nullptr, bool* freeFormat = nullptr);

private:
    bool refill();

    SharedFile file_;
    int64_t fileSize_ = 0;
    int64_t end_ = 0;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    size_t pos_ = 0;
    size_t fill_ = 0;
};

}  // namespace aircaster::mp3
