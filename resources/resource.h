#pragma once
// The program's resources, embedded at build time and found by type and id.
#include <cstdint>
#include <span>

namespace aircaster {

// JPEG pictures.
constexpr int kJpegResourceType = 800;
// The art of the splash window and the About box.
constexpr int kAboutArtId = 1;
// The default banner of ASX playlists, 1024 x 32 pixels.
constexpr int kAsxBannerId = 2;

// The bytes of a resource; empty when there is none of that type and id.
std::span<const uint8_t> findResource(int type, int id);

}  // namespace aircaster
