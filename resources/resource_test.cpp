/*
 * Compares embedded pictures and recordings byte for byte with their source files, and checks that
 * lookups without a match give an empty span. The pictures' dimensions are also read from their
 * JPEG headers by jpegSize. The source folder must be readable when the tests run.
 */
#include "resources/resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace aircaster {
namespace {

// Width and height from a JPEG's first start-of-frame marker; 0 x 0 when there is none.
std::pair<int, int> jpegSize(std::span<const uint8_t> data) {
    // Starts after the two-byte start-of-image marker.
    size_t i = 2;
    // Keeps the furthest access below, i + 8, inside the data.
    while (i + 9 < data.size()) {
        if (data[i] != 0xFF) return {0, 0};
        uint8_t marker = data[i + 1];
        size_t length = (data[i + 2] << 8) | data[i + 3];
        if (marker >= 0xC0 && marker <= 0xC3) {
            // Height comes before width, both big-endian: for 1024 x 32 the bytes are 00 20, then
            // 04 00.
            return {(data[i + 7] << 8) | data[i + 8], (data[i + 5] << 8) | data[i + 6]};
        }
        // The length includes its own two bytes but not the marker's two. A segment at 2 with
        // length 16 puts the next marker at 20.
        i += 2 + length;
    }
    return {0, 0};
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FindResource, EmbedsEachPictureWholeAsAJpeg) {
    struct Case {
        int id;
        const char* file;
        int width, height;
    };
    const Case cases[] = {
        {kAsxBannerId, "asx_banner.jpg", 1024, 32},
        {kAboutArtId, "about_art.jpg", 400, 120},
        {kCoverId, "cover.jpg", 1400, 1400},
    };
    for (const auto& c : cases) {
        std::span<const uint8_t> data = findResource(kJpegResourceType, c.id);
        std::vector<uint8_t> expected =
            fileBytes(std::string(AIRCASTER_SOURCE_DIR) + "/resources/" + c.file);
        // Without this, a missing file and a missing resource would compare as equal.
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin(), expected.end()))
            << c.file;
        // Guards the indexing below, which would be out of range on an empty span.
        ASSERT_GE(data.size(), 4u);
        EXPECT_EQ(data[0], 0xFF);
        EXPECT_EQ(data[1], 0xD8);
        EXPECT_EQ(data[data.size() - 2], 0xFF);
        EXPECT_EQ(data[data.size() - 1], 0xD9);
        EXPECT_EQ(jpegSize(data), std::make_pair(c.width, c.height)) << c.file;
    }
}

TEST(FindResource, EmbedsTheExampleRecordingsCopies) {
    for (auto [id, file] : {std::pair{kExampleHighId, "example_high.mp3"},
                            std::pair{kExampleLowId, "example_low.mp3"}}) {
        std::span<const uint8_t> data = findResource(kMp3ResourceType, id);
        std::vector<uint8_t> expected =
            fileBytes(std::string(AIRCASTER_SOURCE_DIR) + "/resources/" + file);
        ASSERT_FALSE(expected.empty()) << file;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin(), expected.end())) << file;
    }
}

TEST(FindResource, UnknownTypeOrIdIsEmpty) {
    EXPECT_TRUE(findResource(kJpegResourceType, 4).empty());
    // This id and the next exist under the JPEG type, so a lookup that ignored the type would fail
    // here.
    EXPECT_TRUE(findResource(kMp3ResourceType, kAboutArtId).empty());
    EXPECT_TRUE(findResource(802, kAsxBannerId).empty());
    EXPECT_TRUE(findResource(0, 0).empty());
}

}  // namespace
}  // namespace aircaster
