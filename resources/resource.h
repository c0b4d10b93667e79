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
// The default cover of the podcast feeds, 1400 x 1400 pixels.
constexpr int kCoverId = 3;

// MP3 recordings.
constexpr int kMp3ResourceType = 801;
// The example recording's "High" (56 kbit/s) and "Low" (24 kbit/s) copies.
constexpr int kExampleHighId = 2;
constexpr int kExampleLowId = 3;

// PNG pictures: the program's icon and the toolbar's pictures (22 x 24).
constexpr int kPngResourceType = 803;
constexpr int kIcon32Id = 1;
constexpr int kIcon16Id = 2;
constexpr int kToolbarSettingsId = 11;
constexpr int kToolbarHelpId = 12;
constexpr int kToolbarConnectId = 13;

// Programs: the MP3 encoder program (component "mp3el") that an installation writes out.
constexpr int kProgramResourceType = 99;
constexpr int kEncoderProgramId = 1;

// The bytes of a resource; empty when there is none of that type and id.
std::span<const uint8_t> findResource(int type, int id);

}  // namespace aircaster
