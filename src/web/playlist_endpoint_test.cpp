/*
 * Sends whole HTTP requests through the server's real routes and compares each full answer with
 * text built here by m3u or asx; the last test calls playlistTitle directly. Each test opens a
 * ScopedAircasterRoot before it writes settings. servePlaylist reads the settings it needs while
 * answering, so a written value shows in the next request. The tests read webStartCount and never
 * assume its value.
 */
#include <gtest/gtest.h>

#include "core/settings.h"
#include "web/answer_head.h"
#include "web/playlist_endpoint.h"
#include "web/request_handler.h"
#include "web/web_listener.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;

// Only the word "Windows" in it matters: it makes servePlaylist choose the ASX form.
constexpr const char* kWindowsAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
// The link expected while neither a custom banner nor a publisher's home page has been set.
constexpr const char* kDefaultLink = "http://www.quillmere.example/";

// The whole expected M3U answer. Both texts go in as given, so a caller must pass the address
// already URL-encoded and the title already without control characters.
std::string m3u(const std::string& title, const std::string& address) {
    return answerHeadText({AnswerStatus::Ok, "audio/x-mpegurl", {}}) + "#EXTM3U\r\n#EXTINF:-1," +
           title + "\r\n" + address + "\r\n";
}

// The texts are given here as they must appear, already escaped.
std::string asx(const std::string& title, const std::string& host, int id, const std::string& link,
                const std::string& reference) {
    // The body is spelled out instead of being taken from the endpoint's format, so a change to
    // that format shows up as a failure. `host` serves only the banner address; the stream address
    // comes complete in `reference`.
    return answerHeadText({AnswerStatus::Ok, "video/x-ms-asf", {}}) +
           "<ASX version = \"3.0\" BANNERBAR=\"fixed\">\r\n"
           "<TITLE>" +
           title +
           "</TITLE>\r\n"
           "<ENTRY>\r\n"
           "<TITLE>" +
           title +
           "</TITLE>\r\n"
           "<BANNER HREF = \"http://" +
           host + "/asxbanner.jpg?id=" + std::to_string(id) +
           "\">\r\n"
           "<moreinfo href = \"" +
           link +
           "\" />\r\n"
           "<abstract>Click here to go to " +
           link +
           "</abstract>\r\n"
           "</BANNER>\r\n"
           "<REF HREF = \"" +
           reference +
           "\" />\r\n"
           "</ENTRY>\r\n"
           "</ASX>\r\n";
}

std::string agent(const std::string& userAgent) {
    return "User-Agent: " + userAgent + "\r\n";
}

TEST(ServePlaylist, WritesM3uForEveryPlayerButWindowsOnes) {
    testing::ScopedAircasterRoot root;
    // The name holds markup characters on purpose: M3U must show them unchanged, while the ASX
    // test expects the same name escaped.
    writeText("Live", "Name3", "Jazz & <Blues>");
    struct Case {
        std::string target, headers, answer;
    };
    const std::string radio = "Host: radio:85\r\n";
    // Title and address use src in different ways: "x7" gives the number 0 in the title, but the
    // address repeats x7. A bare "kbps" counts as present with an empty value, so the default 64
    // is not used. The '+' in "fMy+Show" is decoded to a space and goes out again as %20.
    const Case cases[] = {
        {"/aircaster.m3u", radio,
         m3u("Aircaster Live 1", "http://radio:85/aircaster.mp3?src=1&kbps=64&ref=")},
        {"/aircaster.m3u?src=2", radio + agent("WinAmp/5.0"),
         m3u("Aircaster Live 2", "http://radio:85/aircaster.mp3?src=2&kbps=64&ref=")},
        // "Windows" is looked for case-sensitively.
        {"/aircaster.m3u?src=2", radio + agent("Mozilla/5.0 (windows nt 10.0)"),
         m3u("Aircaster Live 2", "http://radio:85/aircaster.mp3?src=2&kbps=64&ref=")},
        {"/aircaster.m3u?src=fMy+Show", radio,
         m3u("My Show", "http://radio:85/aircaster.mp3?src=fMy%20Show&kbps=64&ref=")},
        {"/aircaster.m3u?src=1&kbps=abc", radio,
         m3u("Aircaster Live 1", "http://radio:85/aircaster.mp3?src=1&kbps=abc&ref=")},
        {"/aircaster.m3u?src=1&kbps", radio,
         m3u("Aircaster Live 1", "http://radio:85/aircaster.mp3?src=1&kbps=&ref=")},
        // The M3U text carries names unchanged; the address carries them URL-encoded.
        {"/aircaster.m3u?src=3", radio + "Referer: http://site.example/a?b=1&c=2\r\n",
         m3u("Jazz & <Blues>",
             "http://radio:85/aircaster.mp3?src=3&kbps=64&ref="
             "http%3A//site.example/a?b%3D1%26c%3D2")},
        {"/aircaster.m3u?src=x7", radio,
         m3u("Aircaster Live 0", "http://radio:85/aircaster.mp3?src=x7&kbps=64&ref=")},
        // Control characters cannot add entries: they are dropped from the texts, and the
        // address carries them encoded.
        {"/aircaster.m3u?src=1&kbps=56%0d%0ahttp://attacker.example/evil.mp3%7F", radio,
         m3u("Aircaster Live 1",
             "http://radio:85/aircaster.mp3?src=1&kbps=56http://attacker.example/evil.mp3&ref=")},
        {"/aircaster.m3u?src=fA%0D%0A%23EXTINF:-1,B%09%01", radio,
         m3u("A#EXTINF:-1,B",
             "http://radio:85/aircaster.mp3?src=fA%0D%0A%23EXTINF%3A-1%2CB%09%01&kbps=64&ref=")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchangeRequest(getRequest(c.target, c.headers)), c.answer) << c.target;
    }
    // Every reserved character of a recording name goes out encoded in the address, and
    // parses back to the same name.
    EXPECT_EQ(exchangeRequest(getRequest(
                  "/aircaster.m3u?src=f%3Cb%3E%22%27%26%25%2B%3D%3B%40%3A%2C%24%2F%3F%23", radio)),
              m3u("<b>\"'&%+=;@:,$/?#",
                  "http://radio:85/aircaster.mp3?src=f<b>\"'%26%25%2B%3D%3B%40%3A%2C%24/?%23"
                  "&kbps=64&ref="));
}

TEST(ServePlaylist, WritesAsxForWindowsPlayersWithEveryInsertedTextEscaped) {
    testing::ScopedAircasterRoot root;
    writeText("Live", "Name3", "Jazz & <Blues>");
    // One reading serves all the cases, because no web server is started in this test.
    const int id = webStartCount();
    const std::string windows = agent(kWindowsAgent);
    struct Case {
        std::string target, headers, answer;
    };
    // The same character can come out in two ways. In the recording name with '&', the title has
    // it as a character reference, while the address has it as %26, because src is URL-encoded
    // before it is escaped. The kbps value is only escaped, so its angle brackets become
    // references, not percent codes.
    const Case cases[] = {
        {"/aircaster.m3u", "Host: radio:85\r\n" + windows,
         asx("Aircaster Live 1", "radio:85", id, kDefaultLink,
             "http://radio:85/aircaster.mp3?src=1&amp;kbps=64&amp;ref=")},
        {"/aircaster.m3u?src=fMy+Show&kbps=24", "Host: radio:85\r\n" + windows,
         asx("My Show", "radio:85", id, kDefaultLink,
             "http://radio:85/aircaster.mp3?src=fMy%20Show&amp;kbps=24&amp;ref=")},
        {"/aircaster.m3u?src=3&kbps=%3Cx%3E",
         "Host: a\"b<c>\r\n" + windows + "Referer: http://s.example/?q=\"1\"&r='2'\r\n",
         asx("Jazz &amp; &lt;Blues&gt;", "a&quot;b&lt;c&gt;", id, kDefaultLink,
             "http://a&quot;b&lt;c&gt;/aircaster.mp3?src=3&amp;kbps=&lt;x&gt;&amp;ref="
             "http%3A//s.example/?q%3D&quot;1&quot;%26r%3D&#39;2&#39;")},
        {"/aircaster.m3u?src=fTom+%26+Jerry%27s", "Host: radio\r\n" + windows,
         asx("Tom &amp; Jerry&#39;s", "radio", id, kDefaultLink,
             "http://radio/aircaster.mp3?src=fTom%20%26%20Jerry&#39;s&amp;kbps=64&amp;ref=")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchangeRequest(getRequest(c.target, c.headers)), c.answer) << c.target;
    }
}

TEST(ServePlaylist, AsxLinkIsTheCustomBannerAddressWhenThatIsOn) {
    testing::ScopedAircasterRoot root;
    const int id = webStartCount();
    const std::string request = getRequest("/aircaster.m3u", "Host: h\r\n" + agent(kWindowsAgent));
    const std::string reference = "http://h/aircaster.mp3?src=1&amp;kbps=64&amp;ref=";

    // The address alone changes nothing: the next request still expects the default link, and only
    // the switch written after it brings the custom one into use.
    writeText("Settings", "CustomASXBannerURL", "http://mine.example/?a=1&b=2");
    EXPECT_EQ(exchangeRequest(request), asx("Aircaster Live 1", "h", id, kDefaultLink, reference));
    writeBool("Settings", "CustomASXBanner", true);
    EXPECT_EQ(exchangeRequest(request),
              asx("Aircaster Live 1", "h", id, "http://mine.example/?a=1&amp;b=2", reference));
    writeText("Settings", "CustomASXBannerURL", "");
    EXPECT_EQ(exchangeRequest(request), asx("Aircaster Live 1", "h", id, "", reference));
    // The publisher's home page is a setting of its own.
    writeBool("Settings", "CustomASXBanner", false);
    // With the switch off again, the link comes from publisherHomePage, although the custom
    // address setting still exists.
    writeText("Settings", "PublisherHomePage", "http://radio.example/home");
    EXPECT_EQ(exchangeRequest(request),
              asx("Aircaster Live 1", "h", id, "http://radio.example/home", reference));
}

TEST(ServePlaylist, BannerAddressCarriesTheNextIdAfterEveryStart) {
    testing::ScopedAircasterRoot root;
    writeInt("WebAccess", "ServerPort", 0);  // any free port
    const std::string request = getRequest("/aircaster.m3u", "Host: h\r\n" + agent(kWindowsAgent));
    const std::string reference = "http://h/aircaster.mp3?src=1&amp;kbps=64&amp;ref=";
    Joined<WebListener> web;
    // Taken before the first start, so the test holds whatever the count already is; only the
    // growth by one for each start is checked.
    const int before = webStartCount();
    for (int start = 1; start <= 3; ++start) {
        // Called again with no stop in between, and each call is expected to raise the count. The
        // requests do not go through this listener's port: exchangeRequest answers them over its
        // own socket pair, so only the count links the two.
        web.startWebServer();
        EXPECT_EQ(exchangeRequest(request),
                  asx("Aircaster Live 1", "h", before + start, kDefaultLink, reference));
    }
    web.stopWebServer();
}

TEST(PlaylistTitle, NamesLiveSourcesAndRecordings) {
    testing::ScopedAircasterRoot root;
    writeText("Live", "Name4", "Morning Desk");
    EXPECT_EQ(playlistTitle("4"), "Morning Desk");
    // No name is stored for 2, so the title falls back to the numbered one. A negative number is
    // kept with its sign.
    EXPECT_EQ(playlistTitle("2"), "Aircaster Live 2");
    EXPECT_EQ(playlistTitle("-5"), "Aircaster Live -5");
    EXPECT_EQ(playlistTitle("f"), "");
    // The leading 'f' is dropped before the cut, so 301 characters go in and 259 of the name come
    // out.
    EXPECT_EQ(playlistTitle("f" + std::string(300, 'n')), std::string(259, 'n'));
}

}  // namespace
}  // namespace aircaster
