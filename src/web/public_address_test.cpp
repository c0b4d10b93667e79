/*
 * Checks publicAddress on its own and then through the answers that use it. The first test
 * rewrites one setting case by case and compares the result. The second sends requests whose Host
 * differs from PublicUrl through the real routes, and looks for the public address in each form of
 * output: playlists, feed and connect page. Both start from a scoped root, so the settings and
 * recordings they write are the ones in effect.
 */
#include <gtest/gtest.h>

#include "core/folders.h"
#include "core/settings.h"
#include "web/public_address.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;

TEST(PublicAddress, ThePublicUrlStandsForSchemeHostAndPortWhenItIsUsable) {
    testing::ScopedAircasterRoot root;
    // With no PublicUrl set, the request's host is used, port included, and always with http.
    EXPECT_EQ(publicAddress("radio:85"), "http://radio:85");
    struct Case {
        std::string url, address;
    } cases[] = {
        {"https://radio.example.org", "https://radio.example.org"},
        {"https://radio.example.org/", "https://radio.example.org"},
        {"https://radio.example.org/live//", "https://radio.example.org/live"},
        {"http://10.0.0.1:8443", "http://10.0.0.1:8443"},
        // Not an address of its own: the request's host stays.
        {"ftp://radio.example.org", "http://radio:85"},
        {"radio.example.org", "http://radio:85"},
        {"https://", "http://radio:85"},
        {"https://a b", "http://radio:85"},
        {"https://x\"><script>", "http://radio:85"},
        {"https://x/?a=1", "http://radio:85"},
    };
    for (const auto& c : cases) {
        // The setting is read anew at each call, so every case takes effect at once and replaces
        // the one before.
        writeText("WebAccess", "PublicUrl", c.url);
        EXPECT_EQ(publicAddress("radio:85"), c.address) << c.url;
    }
}

TEST(PublicAddress, PlaylistsFeedsAndTheConnectPageWriteIt) {
    testing::ScopedAircasterRoot root;
    testing::writeText(sharedSubfolder("High") + "/Show.mp3", "show");
    writeText("WebAccess", "PublicUrl", "https://radio.example.org");
    // This host must differ from PublicUrl: finding it in an answer shows that a link was built
    // from the request instead.
    const std::string host = "Host: 127.0.0.1:8085\r\n";
    const std::string m3u = exchangeRequest(getRequest("/aircaster.m3u?src=fShow", host));
    // The line ends on both sides pin the whole playlist line, where '&' stands unescaped, unlike
    // in the markup below.
    EXPECT_NE(m3u.find("\r\nhttps://radio.example.org/aircaster.mp3?src=fShow&kbps=64&ref=\r\n"),
              std::string::npos)
        << m3u;
    // The same path answers with the ASX form here because of the User-Agent.
    const std::string asx =
        exchangeRequest(getRequest("/aircaster.m3u", host + "User-Agent: Windows\r\n"));
    EXPECT_NE(asx.find("<BANNER HREF = \"https://radio.example.org/asxbanner.jpg?id="),
              std::string::npos);
    EXPECT_NE(asx.find("<REF HREF = \"https://radio.example.org/aircaster.mp3?src=1&amp;"),
              std::string::npos);
    const std::string feed = exchangeRequest(getRequest("/aircaster.rss", host));
    for (const char* piece :
         {"<link>https://radio.example.org/aircaster.rss</link>",
          "href=\"https://radio.example.org/aircaster.rss\" rel=\"self\"",
          "<itunes:image href=\"https://radio.example.org/aircaster-cover.jpg\"",
          "url=\"https://radio.example.org/aircaster.mp3?src=fShow&amp;"}) {
        EXPECT_NE(feed.find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(feed.find("127.0.0.1"), std::string::npos);
    const std::string page = exchangeRequest(getRequest("/", host));
    // The address has to appear twice, as the link's target and as its visible text.
    EXPECT_NE(page.find("<a href=\"https://radio.example.org/aircaster.m3u?src=1&kbps=56\">"
                        "https://radio.example.org/aircaster.m3u?src=1&kbps=56</a>"),
              std::string::npos);
    EXPECT_EQ(page.find("http://127.0.0.1"), std::string::npos);
}

}  // namespace
}  // namespace aircaster
