#pragma once
// Stream metadata in the form players ask for with "Icy-MetaData: 1": after every
// kIcyMetaInterval bytes of sound comes one block, a length byte (in units of 16) and that
// many bytes of "StreamTitle='...';" padded with NULs. Listeners who do not ask get the sound
// alone.
#include <cstddef>
#include <cstdint>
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
// The longest block: the length byte and the longest title's field, padded.
constexpr size_t kMaxIcyBlockBytes =
    1 + (sizeof("StreamTitle='';") - 1 + kMaxIcyTitleBytes + 15) / 16 * 16;

// The title that the listeners of one stream are sent, as a block; `version` counts its
// changes from 1, so that a listener knows whether it was sent this one.
struct IcyAnnouncement {
    std::string block;
    uint32_t version = 1;
};

// Where one listener who asked for metadata stands: the bytes of sound before its next block,
// and the version of the title it was last sent (0: none yet). Its next block carries the
// title when that changed since, otherwise it is empty.
struct IcyPosition {
    uint16_t untilBlock = kIcyMetaInterval;
    uint32_t announced = 0;
};
static_assert(kIcyMetaInterval <= UINT16_MAX);

}  // namespace aircaster
