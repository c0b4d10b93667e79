#include "web/feed_endpoint.h"

#include <gtest/gtest.h>

#include "core/recording_library.h"
#include "web/answer_head.h"
#include "web/page_test_support.h"
#include "web/request_handler.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;

// The texts are given as they must appear, already escaped.
std::string rss(const std::string& title, const std::string& host, const std::string& address) {
    return answerHeadText({AnswerStatus::Ok, "application/rss+xml", {}}) +
           "<?xml version=\"1.0\" ?>\r\n"
           "<rss version=\"2.0\">\r\n"
           "  <channel>\r\n"
           "      <title>" +
           title +
           "</title>\r\n"
           "      <link>http://" +
           host +
           "/aircaster.rss</link>\r\n"
           "      <description>" +
           title +
           " Audio Subscription</description>\r\n"
           "      <ttl>60</ttl>\r\n"
           "      <generator>Aircaster v. 1.01</generator>\r\n"
           "      <item>\r\n"
           "         <title>" +
           title +
           "</title>\r\n"
           "         <description>" +
           title +
           " Audio Subscription</description>\r\n"
           "         <enclosure url=\"" +
           address +
           "\" type=\"audio/mpeg\" />\r\n"
           "      </item>\r\n"
           "  </channel>\r\n"
           "</rss>\r\n";
}

TEST(ServeFeed, OffersARecordingAsAPodcastItem) {
    testing::ScopedAircasterRoot root;
    for (const char* title : {"Morning News", "Show", "Tom & Jerry <Live>"}) {
        testing::writeFileBytes(copyPath(kHighFolder, title), "high");
        testing::writeFileBytes(copyPath(kLowFolder, title), "low");
    }
    struct Case {
        std::string target, headers, answer;
    };
    const Case cases[] = {
        {"/aircaster.rss?src=fMorning+News&kbps=56", "Host: radio:85\r\n",
         rss("Morning News", "radio:85",
             "http://radio:85/aircaster.mp3?src=fMorning%20News&amp;kbps=56&amp;ref=")},
        {"/aircaster.rss?src=fShow", "Host: radio\r\nReferer: http://w.example/p?x=1\r\n",
         rss("Show", "radio",
             "http://radio/aircaster.mp3?src=fShow&amp;kbps=64&amp;ref="
             "http%3A//w.example/p?x%3D1")},
        // Markup characters of the name, the host and the kbps text are escaped.
        {"/aircaster.rss?src=fTom+%26+Jerry+%3CLive%3E&kbps=%22a%22", "Host: h<i>\r\n",
         rss("Tom &amp; Jerry &lt;Live&gt;", "h&lt;i&gt;",
             "http://h&lt;i&gt;/aircaster.mp3?src=fTom%20%26%20Jerry%20&lt;Live&gt;"
             "&amp;kbps=&quot;a&quot;&amp;ref=")},
        // Only recordings have a feed: anything else gets the status line alone.
        {"/aircaster.rss?src=1", "Host: radio\r\n", std::string(kStatusOk)},
        {"/aircaster.rss", "Host: radio\r\n", std::string(kStatusOk)},
        {"/aircaster.rss?src=", "Host: radio\r\n", std::string(kStatusOk)},
        {"/aircaster.rss?src=Fx", "Host: radio\r\n", std::string(kStatusOk)},
        // A recording that does not exist has no feed.
        {"/aircaster.rss?src=fnope", "Host: radio\r\n", std::string(kStatusNotFound)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchangeRequest(getRequest(c.target, c.headers)), c.answer) << c.target;
    }
}

}  // namespace
}  // namespace aircaster
