#include "web/banner_endpoint.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "resources/resource.h"
#include "web/page_test_support.h"
#include "web/request_handler.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;

const std::string kHead = std::string(kStatusOk) + std::string(kJpegContentType);

std::string bannerAnswer() {
    return exchangeRequest(getRequest("/asxbanner.jpg?id=7"));
}

TEST(ServeBanner, SendsTheBuiltInPictureUnlessTheCustomOneIsOn) {
    testing::ScopedAircasterRoot root;
    std::span<const uint8_t> picture = findResource(kJpegResourceType, kAsxBannerId);
    ASSERT_GT(picture.size(), 1000u);
    const std::string builtIn(picture.begin(), picture.end());
    EXPECT_EQ(bannerAnswer(), kHead + builtIn);

    // A path set while the flag is off changes nothing.
    const std::string custom = root / "mine.jpg";
    testing::writeFileBytes(custom, "custom picture bytes");
    writeText("Settings", "CustomASXBannerPath", custom);
    EXPECT_EQ(bannerAnswer(), kHead + builtIn);

    writeBool("Settings", "CustomASXBanner", true);
    EXPECT_EQ(bannerAnswer(), kHead + "custom picture bytes");
}

TEST(ServeBanner, CustomFileIsSentWholeOrNotAtAll) {
    testing::ScopedAircasterRoot root;
    writeBool("Settings", "CustomASXBanner", true);
    std::string large;
    for (int i = 0; i < 300000; ++i) large += static_cast<char>(i * 7 + i / 251);
    const std::string present = root / "large.jpg";
    const std::string empty = root / "empty.jpg";
    testing::writeFileBytes(present, large);
    testing::writeFileBytes(empty, "");
    struct Case {
        std::string path, body;
    };
    const Case cases[] = {
        {present, large}, {empty, ""},       {root / "missing.jpg", ""},
        {"", ""},         {root.path(), ""},  // a folder
    };
    for (const auto& c : cases) {
        writeText("Settings", "CustomASXBannerPath", c.path);
        std::string answer = bannerAnswer();
        EXPECT_EQ(answer.size(), kHead.size() + c.body.size()) << c.path;
        EXPECT_TRUE(answer == kHead + c.body) << c.path;
    }
}

}  // namespace
}  // namespace aircaster
