#pragma once
// Stream metadata in the form players ask for with "Icy-MetaData: 1": after every
// kIcyMetaInterval bytes of sound comes one block, a length byte (in units of 16) and that
// many bytes of "StreamTitle='...';" padded with NULs. Listeners who do not ask get the sound
// alone.
#include <cstddef>
#include <string>
#include <string_view>

namespace aircaster {

constexpr size_t kIcyMetaInterval = 16000;
// The longest title sent, in bytes: the block stays far under its 4080-byte limit.
constexpr size_t kMaxIcyTitleBytes = 200;

// The title as a StreamTitle value can carry it: control characters and the "'" and ";" that
// would end the field early are dropped, and the text is cut at kMaxIcyTitleBytes without
// splitting a UTF-8 character.
std::string icyTitle(std::string_view text);

// The block that announces `title` (already made with icyTitle).
std::string icyMetadataBlock(std::string_view title);
// The block of a title that has not changed: a single 0 byte.
inline constexpr std::string_view kIcyEmptyBlock{"\0", 1};

// Sends the sound of a live stream with a block after every kIcyMetaInterval bytes.
class IcyStreamWriter {
public:
    // The bytes of sound before the next block.
    size_t untilBlock() const { return untilBlock_; }
    // The next block after the sound that reaches it: the title when it changed since the
    // last block (or none was sent yet), otherwise an empty block.
    std::string nextBlock(const std::string& title);
    void sent(size_t soundBytes) { untilBlock_ -= soundBytes; }

private:
    size_t untilBlock_ = kIcyMetaInterval;
    std::string lastTitle_;
    bool announced_ = false;
};

}  // namespace aircaster
