#include "audio/mp3/mp3_tags.h"

#include <algorithm>
#include <cstring>

namespace aircaster::mp3 {

namespace {

constexpr int64_t kId3v2HeaderBytes = 10;
constexpr uint8_t kId3v2FooterFlag = 0x10;
constexpr uint8_t kSyncsafeLimit = 0x80;

bool readAt(Mp3FileReader& reader, int64_t offset, uint8_t* data, int64_t size) {
    reader.moveTo(offset);
    return reader.readBytes(data, size) == size;
}

}  // namespace

int64_t Mp3AudioData::estimateBytes() const {
    return std::max<int64_t>(end - (id3v1 ? 0 : kId3v1Bytes) - start, 0);
}

int64_t id3v2TagBytes(const uint8_t* h, const char* magic) {
    if (std::memcmp(h, magic, 3) != 0 || h[3] == 0xFF || h[4] == 0xFF) return 0;
    int64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (h[i] >= kSyncsafeLimit) return 0;
        size = (size << 7) | h[i];
    }
    // A footer is there only when the header's flag says so; a footer always has one.
    const bool footer = std::strcmp(magic, "3DI") == 0 || (h[5] & kId3v2FooterFlag) != 0;
    return kId3v2HeaderBytes + size + (footer ? kId3v2HeaderBytes : 0);
}

Mp3AudioData findAudioData(Mp3FileReader& reader) {
    Mp3AudioData d;
    d.end = reader.fileSize();
    uint8_t h[kId3v2HeaderBytes];
    // Tags in a row at the start, each skipped by its size; one that claims more than the
    // file holds leaves no audio.
    while (d.start + kId3v2HeaderBytes <= d.end && readAt(reader, d.start, h, sizeof h)) {
        const int64_t tag = id3v2TagBytes(h, "ID3");
        if (tag == 0) break;
        d.start = std::min(d.start + tag, d.end);
    }
    if (d.end - d.start >= kId3v1Bytes && readAt(reader, d.end - kId3v1Bytes, h, 3) &&
        std::memcmp(h, "TAG", 3) == 0) {
        d.id3v1 = true;
        d.end -= kId3v1Bytes;
    }
    if (d.end - d.start >= kId3v2HeaderBytes &&
        readAt(reader, d.end - kId3v2HeaderBytes, h, sizeof h)) {
        const int64_t tag = id3v2TagBytes(h, "3DI");
        if (tag > 0 && tag <= d.end - d.start) d.end -= tag;
    }
    return d;
}

}  // namespace aircaster::mp3
