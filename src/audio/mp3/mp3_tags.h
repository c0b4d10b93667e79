#pragma once
// The tags around the audio data of an ".mp3" file: ID3v2 tags at the start (skipped by their
// declared size, however large: cover art runs to megabytes), an ID3v1 tag in the last 128
// bytes and an ID3v2 tag appended with a footer before it.
#include <cstdint>

#include "audio/mp3/mp3_file_reader.h"

namespace aircaster::mp3 {

// ID3v1 tag size, and the bytes an estimate leaves out at the end of every file for one.
inline constexpr int64_t kId3v1Bytes = 128;

struct Mp3AudioData {
    int64_t start = 0;   // the first byte after the leading tags
    int64_t end = 0;     // the byte after the last one before the trailing tags
    bool id3v1 = false;  // the last 128 bytes are an ID3v1 tag ("TAG")
    // Bytes of audio data for length estimates: the ID3v1 allowance stays out also when no
    // such tag is there.
    int64_t estimateBytes() const;
};

// The bytes an ID3v2 header or footer (10 bytes, "ID3" or "3DI") says its tag takes, header
// and footer included; 0 when the bytes are not a valid one.
int64_t id3v2TagBytes(const uint8_t* header, const char* magic);

// Where the audio data of the reader's file lies; leaves the reader's position anywhere.
Mp3AudioData findAudioData(Mp3FileReader& reader);

}  // namespace aircaster::mp3
