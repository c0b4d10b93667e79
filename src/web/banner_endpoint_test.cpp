
/*
 * Sends whole HTTP requests for the banner and the cover and compares the answers with the
 * built-in resources or with files written for the test. Settings are changed between requests
 * under a temporary root, so each request must read them afresh. One helper checks the head shared
 * by the 200 answers and hands back the body; the range and HEAD answers are parsed directly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "resources/resource.h"
#include "web/banner_endpoint.h"
#include "web/request_handler.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;
using testing::parseAnswer;

std::string bannerAnswer() {
    return exchangeRequest(getRequest("/asxbanner.jpg?id=7"));
}

// The picture of a 200 answer, after checking its head.
std::string pictureOf(const std::string& answer) {
    auto parsed = parseAnswer(answer);
    EXPECT_EQ(parsed.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(parsed.header("Content-Type"), "image/jpeg");
    // The announced length must match the bytes received, so a body cut short is noticed.
    EXPECT_EQ(parsed.header("Content-Length"), std::to_string(parsed.body.size()));
    EXPECT_EQ(parsed.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(parsed.header("Access-Control-Allow-Origin"), "*");
    // The tag is required even when the picture is empty.
    EXPECT_FALSE(parsed.header("ETag").empty());
    return parsed.body;
}

TEST(ServeBanner, SendsTheBuiltInPictureUnlessTheCustomOneIsOn) {
    testing::ScopedAircasterRoot root;
    std::span<const uint8_t> picture = findResource(kJpegResourceType, kAsxBannerId);
    // A missing resource would be empty and could match an empty answer, so a real size is
    // required first.
    ASSERT_GT(picture.size(), 1000u);
    const std::string builtIn(picture.begin(), picture.end());
    EXPECT_EQ(pictureOf(bannerAnswer()), builtIn);

    // A path set while the flag is off changes nothing.
    const std::string custom = root / "mine.jpg";
    testing::writeText(custom, "custom picture bytes");
    writeText("Settings", "CustomASXBannerPath", custom);
    EXPECT_EQ(pictureOf(bannerAnswer()), builtIn);

    // Only the flag changes here; the path is already stored.
    writeBool("Settings", "CustomASXBanner", true);
    EXPECT_EQ(pictureOf(bannerAnswer()), "custom picture bytes");
}

TEST(ServeBanner, CustomFileIsSentWholeOrNotAtAll) {
    testing::ScopedAircasterRoot root;
    writeBool("Settings", "CustomASXBanner", true);
    std::string large;
    // i * 7 alone would repeat every 256 bytes. The second term shifts the pattern: byte 0 is 0
    // but byte 256 is 1, so a block sent twice or left out shows.
    for (int i = 0; i < 300000; ++i) large += static_cast<char>(i * 7 + i / 251);
    const std::string present = root / "large.jpg";
    const std::string empty = root / "empty.jpg";
    const std::string link = root / "link.jpg";
    testing::writeText(present, large);
    testing::writeText(empty, "");
    std::filesystem::create_symlink(present, link);
    struct Case {
        std::string path, body;
    };
    const Case cases[] = {
        {present, large}, {empty, ""},       {root / "missing.jpg", ""},
        {"", ""},         {root.path(), ""},  // a folder
        {link, ""},                           // a link is not followed
    };
    for (const auto& c : cases) {
        writeText("Settings", "CustomASXBannerPath", c.path);
        std::string body = pictureOf(bannerAnswer());
        // The size is compared first for a readable failure; the content check below prints only
        // true or false, not 300000 bytes.
        EXPECT_EQ(body.size(), c.body.size()) << c.path;
        EXPECT_TRUE(body == c.body) << c.path;
    }
}

TEST(ServeCover, BuiltInUnlessAFileIsNamedAndRangedLikeFiles) {
    testing::ScopedAircasterRoot root;
    std::span<const uint8_t> picture = findResource(kJpegResourceType, kCoverId);
    ASSERT_GT(picture.size(), 10000u);
    const std::string builtIn(picture.begin(), picture.end());
    // The blank line is left off so that a request can add header lines before it.
    const std::string get = "GET /aircaster-cover.jpg HTTP/1.0\r\n";
    EXPECT_EQ(pictureOf(exchangeRequest(get + "\r\n")), builtIn);
    // The last four bytes are asked for: of a 1000-byte picture the answer would name
    // 996-999/1000.
    auto part = parseAnswer(exchangeRequest(get + "Range: bytes=-4\r\n\r\n"));
    EXPECT_EQ(part.status, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(part.body, builtIn.substr(builtIn.size() - 4));
    EXPECT_EQ(part.header("Content-Range"), "bytes " + std::to_string(builtIn.size() - 4) + "-" +
                                                std::to_string(builtIn.size() - 1) + "/" +
                                                std::to_string(builtIn.size()));
    const std::string mine = root / "cover.jpg";
    testing::writeText(mine, "my cover");
    writeText("WebAccess", "CoverImage", mine);
    EXPECT_EQ(pictureOf(exchangeRequest(get + "\r\n")), "my cover");
    auto head = parseAnswer(exchangeRequest("HEAD /aircaster-cover.jpg HTTP/1.0\r\n\r\n"));
    // HEAD announces the eight bytes of "my cover" but sends none of them.
    EXPECT_EQ(head.header("Content-Length"), "8");
    EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace aircaster
