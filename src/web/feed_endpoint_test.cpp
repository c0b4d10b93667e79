#include <gtest/gtest.h>

#include "core/recording_library.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "web/answer_head.h"
#include "web/feed_endpoint.h"
#include "web/request_handler.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;

// 1700000000 is Tue, 14 Nov 2023 22:13:20 GMT.
void writeCopy(std::string_view folder, const std::string& title, const std::string& bytes,
               int64_t modified) {
    const std::string path = copyPath(folder, title);
    testing::writeText(path, bytes);
    // Has to follow the write, which would otherwise leave the current time as the file's date.
    testing::setModifiedTime(path, modified);
}

// A duration for every file: its size in seconds, so each copy has its own.
std::optional<int64_t> sizeAsSeconds(const std::string& path) {
    // A file whose facts cannot be read has no duration, the same result a reader gives for a file
    // it cannot measure.
    auto facts = pathFacts(path);
    if (!facts) return std::nullopt;
    return facts->size;
}

// The texts are given as they must appear, already escaped.
std::string channel(const std::string& title, const std::string& host, const std::string& self) {
    // Spelled out in full instead of sharing the endpoint's templates, so an accidental change to
    // those shows up as a difference. The host is passed without its scheme, which is added here,
    // but self is a complete address. The language is fixed to "en"; the station test swaps it
    // afterwards.
    return "<?xml version=\"1.0\" ?>\r\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:atom=\"http://www.w3.org/2005/Atom\">\r\n"
           "  <channel>\r\n"
           "      <title>" +
           title + "</title>\r\n      <link>http://" + host +
           "/aircaster.rss</link>\r\n"
           "      <description>" +
           title +
           " Audio Subscription</description>\r\n"
           "      <ttl>60</ttl>\r\n"
           "      <generator>Aircaster v. 1.01</generator>\r\n"
           "      <atom:link href=\"" +
           self +
           "\" rel=\"self\" type=\"application/rss+xml\" />\r\n"
           "      <language>en</language>\r\n"
           "      <itunes:image href=\"http://" +
           host + "/aircaster-cover.jpg\" />\r\n";
}

// The length is used twice, as the enclosure's length and as the duration, which works because
// sizeAsSeconds makes the two equal. The title is given in its escaped form and the guid in its
// URL-encoded form, since the same name appears differently in the two places.
std::string item(const std::string& title, const std::string& address, size_t length,
                 const std::string& guid, const std::string& date, bool duration = true) {
    return "      <item>\r\n         <title>" + title + "</title>\r\n         <description>" +
           title + " Audio Subscription</description>\r\n         <enclosure url=\"" + address +
           "\" length=\"" + std::to_string(length) +
           "\" type=\"audio/mpeg\" />\r\n         <guid "
           "isPermaLink=\"false\">aircaster-recording:" +
           guid + "</guid>\r\n         <pubDate>" + date + "</pubDate>\r\n" +
           (duration
                ? "         <itunes:duration>" + std::to_string(length) + "</itunes:duration>\r\n"
                : "") +
           "      </item>\r\n";
}

const std::string kEnd = "  </channel>\r\n</rss>\r\n";

// The empty last field stands for no further headers, so the comparison also fails if the endpoint
// starts to send an extra one.
std::string feed(const std::string& body) {
    return answerHeadText({AnswerStatus::Ok, kRssType, {}}) + body;
}

// The root is a member, so it exists before SetUp runs and goes away after TearDown, and each test
// starts with its own set of recordings.
class ServeFeed : public ::testing::Test {
protected:
    // The reader is set through a free function and not held by the fixture, so it would outlast
    // the test if TearDown did not clear it.
    void SetUp() override { setMp3SecondsReader(&sizeAsSeconds); }
    void TearDown() override { setMp3SecondsReader(nullptr); }
    testing::ScopedAircasterRoot root;
};

TEST_F(ServeFeed, OffersARecordingAsAPodcastItem) {
    // The two copies differ in size and date, so a feed that mixes them is noticed: High has 5000
    // bytes at 22:13:20, Low has 2000 bytes dated 100 seconds later, at 22:15:00.
    writeCopy(kHighFolder, "Morning News", std::string(5000, 'h'), 1700000000);
    writeCopy(kLowFolder, "Morning News", std::string(2000, 'l'), 1700000100);
    writeCopy(kHighFolder, "Tom & Jerry <Live>", "high", 1700000000);
    writeCopy(kLowFolder, "Tom & Jerry <Live>", "low!", 1700000000);  // kbps "a" counts as 0
    // Has no Low copy, which the last case needs: asked for at 24 kbps, the recording exists but
    // the feed does not.
    writeCopy(kHighFolder, "High Only", "high", 1700000000);
    const std::string date = "Tue, 14 Nov 2023 22:13:20 +0000";
    // The answer is the complete expected text, head included.
    struct Case {
        std::string target, headers, answer;
    };
    // The '+' of the request is decoded to a space and comes back as "%20", so the addresses are
    // rebuilt from decoded values and not copied from the request. In the second case the Referer
    // ends up in the enclosure's ref parameter with its ':' and '=' encoded, while '/' and '?'
    // stay as they are.
    const Case cases[] = {
        {"/aircaster.rss?src=fMorning+News&kbps=56", "Host: radio:85\r\n",
         feed(channel("Morning News", "radio:85",
                      "http://radio:85/aircaster.rss?src=fMorning%20News&amp;kbps=56") +
              item("Morning News",
                   "http://radio:85/aircaster.mp3?src=fMorning%20News&amp;kbps=56&amp;ref=", 5000,
                   "Morning%20News", date) +
              kEnd)},
        // The dial-up feed's enclosure is the Low copy, with its length and date.
        {"/aircaster.rss?src=fMorning+News&kbps=24",
         "Host: radio\r\nReferer: http://w.example/p?x=1\r\n",
         feed(channel("Morning News", "radio",
                      "http://radio/aircaster.rss?src=fMorning%20News&amp;kbps=24") +
              item("Morning News",
                   "http://radio/aircaster.mp3?src=fMorning%20News&amp;kbps=24&amp;ref="
                   "http%3A//w.example/p?x%3D1",
                   2000, "Morning%20News", "Tue, 14 Nov 2023 22:15:00 +0000") +
              kEnd)},
        // Markup characters of the name, the host and the kbps text are escaped.
        {"/aircaster.rss?src=fTom+%26+Jerry+%3CLive%3E&kbps=%22a%22", "Host: h<i>\r\n",
         feed(channel("Tom &amp; Jerry &lt;Live&gt;", "h&lt;i&gt;",
                      "http://h&lt;i&gt;/aircaster.rss?src=fTom%20%26%20Jerry%20&lt;Live&gt;"
                      "&amp;kbps=&quot;a&quot;") +
              item("Tom &amp; Jerry &lt;Live&gt;",
                   "http://h&lt;i&gt;/aircaster.mp3?src=fTom%20%26%20Jerry%20&lt;Live&gt;"
                   "&amp;kbps=&quot;a&quot;&amp;ref=",
                   4, "Tom%20%26%20Jerry%20&lt;Live&gt;", date) +
              kEnd)},
        // Only recordings have a feed: a live source gets the status line alone.
        {"/aircaster.rss?src=1", "Host: radio\r\n", std::string(kStatusOk)},
        {"/aircaster.rss?src=", "Host: radio\r\n", std::string(kStatusOk)},
        {"/aircaster.rss?src=Fx", "Host: radio\r\n", std::string(kStatusOk)},
        // A recording that does not exist, or has no copy at the feed's bitrate, has no feed.
        {"/aircaster.rss?src=fnope", "Host: radio\r\n", std::string(kStatusNotFound)},
        {"/aircaster.rss?src=fHigh+Only&kbps=24", "Host: radio\r\n", std::string(kStatusNotFound)},
    };
    for (const auto& c : cases) {
        // The target is printed on failure, as the cases share this one line.
        EXPECT_EQ(exchangeRequest(getRequest(c.target, c.headers)), c.answer) << c.target;
    }
    // A HEAD gets the head of the same answer.
    EXPECT_EQ(exchangeRequest("HEAD /aircaster.rss?src=fMorning+News HTTP/1.0\r\n\r\n"),
              answerHeadText({AnswerStatus::Ok, kRssType, {}}));
}

TEST_F(ServeFeed, TheStationFeedHasEveryRecordingNewestFirst) {
    // Written as Old, New, Middle, so neither the order of writing nor the alphabet gives the
    // expected New, Middle, Old; only sorting by date does.
    writeCopy(kHighFolder, "Old", "old!", 1600000000);
    writeCopy(kHighFolder, "New", "new", 1700000000);
    writeCopy(kHighFolder, "Middle", "middle", 1650000000);
    // One byte against the High copy's six, with the same date, so the length alone tells which
    // copy a feed describes.
    writeCopy(kLowFolder, "Middle", "m", 1650000000);
    // Any value but "en" would do: it shows that the channel's language comes from the settings.
    writeText("WebAccess", "FeedLanguage", "de");
    // Wraps the items in a station channel and replaces the "en" that channel wrote with this
    // test's language.
    auto station = [](const std::string& self, const std::string& items) {
        std::string text = channel("Aircaster", "radio", self) + items + kEnd;
        const std::string en = "<language>en</language>";
        text.replace(text.find(en), en.size(), "<language>de</language>");
        return feed(text);
    };
    // Ends in an empty ref, because the requests in this test send no Referer.
    auto address = [](const std::string& src, const std::string& kbps) {
        return "http://radio/aircaster.mp3?src=f" + src + "&amp;kbps=" + kbps + "&amp;ref=";
    };
    // Without a kbps the links carry the default, 64, and the self address has no query at all,
    // since defaults are not written into it.
    EXPECT_EQ(
        exchangeRequest(getRequest("/aircaster.rss", "Host: radio\r\n")),
        station(
            "http://radio/aircaster.rss",
            item("New", address("New", "64"), 3, "New", "Tue, 14 Nov 2023 22:13:20 +0000") +
                item("Middle", address("Middle", "64"), 6, "Middle",
                     "Fri, 15 Apr 2022 05:20:00 +0000") +
                item("Old", address("Old", "64"), 4, "Old", "Sun, 13 Sep 2020 12:26:40 +0000")));
    // At dial-up, only the recordings with a Low copy.
    EXPECT_EQ(exchangeRequest(getRequest("/aircaster.rss?kbps=24", "Host: radio\r\n")),
              station("http://radio/aircaster.rss?kbps=24",
                      item("Middle", address("Middle", "24"), 1, "Middle",
                           "Fri, 15 Apr 2022 05:20:00 +0000")));
}

TEST_F(ServeFeed, TextsXmlCannotHoldAreLeftOutAndNoReaderMeansNoDuration) {
    // Undoes what SetUp installed, so no duration can be found for the files below.
    setMp3SecondsReader(nullptr);
    // The space after each hex escape matters: a hex digit directly behind it would be read as
    // part of the escape.
    const std::string title = "Bell\x07 and \xff half";
    writeCopy(kHighFolder, title, "x", 1700000000);
    // A lead byte past F4 starts no sequence, whatever continuation bytes follow it.
    writeCopy(kHighFolder, "Lead \xF5\x80\x80 byte", "x", 1700000000);
    // The station feed is asked for, so these names come from the stored files and need no
    // encoding in the request.
    const std::string answer = exchangeRequest(getRequest("/aircaster.rss", "Host: radio\r\n"));
    // Fragments are searched for because both files have the same date, and the order of their
    // items is not what this test is about.
    EXPECT_NE(answer.find("<title>Bell and ? half</title>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<title>Lead ??? byte</title>"), std::string::npos) << answer;
    // The link keeps the bytes that the title lost, as %07 and %FF; otherwise the enclosure would
    // name a recording that does not exist.
    EXPECT_NE(answer.find("src=fBell%07%20and%20%FF%20half&amp;"), std::string::npos);
    EXPECT_EQ(answer.find("itunes:duration"), std::string::npos);
    // Looks through the whole answer, so the raw byte may not slip in by way of the guid or the
    // description either.
    EXPECT_EQ(answer.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace aircaster
