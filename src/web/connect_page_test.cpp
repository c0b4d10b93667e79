
/*
 * Checks the setup page byte for byte: a test writes settings and files under a temporary root,
 * sends a raw request through exchangeRequest and compares the complete answer with a text put
 * together here. The fixed markup is spelled out again instead of being shared with the page's
 * code, so an unintended change there shows up as a difference. The helpers row, sourceBlock,
 * recordingBlock and page build the variable parts from texts that are already escaped, which
 * makes the page's own escaping part of what is compared. PageRoot supplies the usual starting
 * state, and a test must create it before it overrides single settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "core/folders.h"
#include "core/recording_library.h"
#include "core/settings.h"
#include "web/answer_head.h"
#include "web/connect_page.h"
#include "web/local_address.h"
#include "web/request_handler.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::getRequest;

// The fixed pieces of the page, as the browser receives them.
const std::string kExpectedHead =
    "<html><head><title>"
    "Aircaster</title>\r\n<style>\r\n<!--\r\nbody { margin: 0; color: "
    "#444; background-color: #fff; font-family: Arial,sans-serif; font-size: "
    "9pt; }h1 { font-weight: normal; font-size: 14pt; padding-bottom: "
    "8px; margin-bottom: 10px; padding-left: 3px; color: #000; border-bottom: "
    "#e34147 2px solid; }h2 { font-weight: bold; font-size: 12pt; color: "
    "#4a4a4a;}h3 { font-weight: normal; font-size: 12pt; color: #000;"
    " border-bottom: #e34147 1px solid; }h4 { font-weight: bold; font-size: "
    "10pt; color: #426792;}A { color: #444; text-decoration: underline "
    "}A:visited { color: #444; }A:hover { color: #1E9000; }A:active { "
    "color: #1E9000; }.th { color: #ffffff; text-decoration: none; }A:visited.th "
    "{ color: #ffffff; text-decoration: none;}A:hover.th { color: #ffffff;"
    " text-decoration: underline;}A:active.th { color: #ffffff;}A.active "
    "{ color: #ffffff; text-decoration: none }A:visited.active { color: "
    "#ffffff; }A:hover.active { color: #ffffff; }A:active.active { color: "
    "#ffffff; }A.inactive { color: #003366; text-decoration: none; }A:visited.inactive "
    "{ color: #003366; }A:hover.inactive { color: #003366; text-decoration: "
    "underline; }A:active.inactive { color: #003366; }.subnav { color: "
    "#ffffff; text-decoration: underline; }A:visited.subnav { color: "
    "#ffffff; text-decoration: underline;}A:hover.subnav { color: #ffffff;"
    " text-decoration: underline;}A:active.subnav { color: #ffffff;}-->"
    "\r\n</style></head><body style=\"background-color: #eeeeee;\"><br>"
    "<table align=center valign=top cellpadding=20 cellspacing=0 style=\"border: "
    "#bbbbbb 1px solid;\" width=96% height=96%><tr><td bgcolor=\"ffffff\" "
    "valign=top><table border=0 width=100% cellpadding=0 cellspacing=0>"
    "<tr><td><font size=5 color=#123759><b>Aircaster</b></font></td><td "
    "align=right valign=bottom></td></tr><tr><td colspan=2><hr style=\"height: "
    "1px; color=#003366\"></td></tr><tr><td colspan=2 height=20></td>"
    "</tr></table>";

// Expected between the head and the intro, and only while the first day lasts.
const std::string kExpectedWelcome =
    "Welcome and thank you for installing Aircaster.<p>Since this is "
    "your first time running the software please do the following:<ol>"
    "<li>Connect the audio you want to stream to the line input of your "
    "computer (assuming you want live streaming).<br>Click on one of "
    "the links below to test if it works. If it does not appear to work "
    "or is too soft or loud, open the system's mixer (alsamixer, or the "
    "desktop's sound settings) to adjust the recording volume.<li>Add any recordings using "
    "Settings -&gt; Recordings "
    "if you want to stream fixed pre-recorded audio.<li>To make the connection "
    "available from the public internet use Settings -&gt; General -&gt;"
    " Connection.</ol>That is it! "
    "Your server should be up and running in just minutes. If you have "
    "any problems see the help manual and support (from the Help menu).<p>"
    "<hr><p>";

// Leaves a table open: the blocks and the warning are rows of it, and page() adds the closing tags
// after them.
const std::string kExpectedIntro =
    "This is just an information setup page for Aircaster to provide "
    "the links. Ask your website developer to include these links in "
    "your website.<p><center><table>";

// A table row like the blocks, so it has to come before the table is closed.
const std::string kExpectedWarning =
    "<tr><td valign=top>Warning</td><td width=20></td><td><font color=#800000>"
    "Because your computer is on a private network<br> you must setup "
    "your router and enter the known host details<br> for the links to "
    "work properly from a public IP.</font></td></tr>";

// Holds the program's version text, so it must be changed together with kProgramVersionText. The
// percent signs are single in the page's source too, because the foot is sent without formatting,
// whereas the head doubles them there.
const std::string kExpectedFootStart =
    "<tr><td valign=bottom bgcolor=#ffffff><table border=0 width=100% "
    "cellpadding=0 cellspacing=0><tr><td bgcolor=#123759 height=40><table "
    "border=0 width=100% cellpadding=0 cellspacing=0><tr><td width=10>"
    "&nbsp;</td><td valign=center><font color=#ffffff><b>Aircaster v "
    "1.01</b></font></td><td align=right><font color=#ffffff>";

// Closes the bar and the outer table that the head opened.
const std::string kExpectedFootEnd =
    "<td width=10>&nbsp;</td></tr></table></td></tr></table></td></tr>"
    "</table></body></html>";

// The credit and the link expected while PublisherCredit and PublisherHomePage are not set, which
// is how PageRoot leaves them.
constexpr const char* kDefaultCredit = "Aircaster is made by Quillmere";
constexpr const char* kDefaultLink = "http://www.quillmere.example/";

// Both addresses are passed without their scheme, which is added here; target goes into the link
// and text is what the reader sees.
std::string row(const std::string& label, const std::string& target, const std::string& text) {
    return "<tr><td>" + label + "</td><td width=20></td><td><a href=\"http://" + target +
           "\">http://" + text + "</a></td></tr>";
}

// Texts are given as they must appear, already escaped.
std::string sourceBlock(const std::string& title, const std::string& request,
                        const std::string& visible, int n, int broadBand, int dialUp) {
    // The ampersand before kbps stays bare because it belongs to the page's template; only the
    // values filled into the template are escaped.
    auto address = [&](const std::string& host, int kbps) {
        return host + "/aircaster.m3u?src=" + std::to_string(n) + "&kbps=" + std::to_string(kbps);
    };
    return "<tr><td colspan=3><b>" + title + "</b></td></td>" +
           row("Broadband Stream", address(request, broadBand), address(visible, broadBand)) +
           row("Dialup Stream", address(request, dialUp), address(visible, dialUp)) +
           "<tr><td>&nbsp;</td></tr>";
}

// The title comes in two shapes: title is escaped for markup as the heading, while src is
// percent-encoded first and then escaped, as it stands in the addresses.
std::string recordingBlock(const std::string& title, const std::string& src,
                           const std::string& request, const std::string& visible, int broadBand,
                           int dialUp) {
    struct Line {
        const char* label;
        const char* route;
        int kbps;
    };
    // The order is that of the page: stream, download, podcast, each with broadband before
    // dial-up. The route becomes the extension in the address, which is all that tells the three
    // kinds apart there.
    const Line lines[] = {
        {"Broadband Stream", "m3u", broadBand},   {"Dialup Stream", "m3u", dialUp},
        {"Broadband Download", "mp3", broadBand}, {"Dialup Download", "mp3", dialUp},
        {"Broadband Podcast", "rss", broadBand},  {"Dialup Podcast", "rss", dialUp},
    };
    std::string block = "<tr><td colspan=3><b>" + title + "</b></td></td>";
    for (const Line& l : lines) {
        // Made anew for each line, since it takes the route and the bitrate from l. The "f" before
        // src sets a recording apart from a live source, which is named by its bare number.
        auto address = [&](const std::string& host) {
            return host + "/aircaster." + l.route + "?src=f" + src +
                   "&kbps=" + std::to_string(l.kbps);
        };
        block += row(l.label, address(request), address(visible));
    }
    return block + "<tr><td>&nbsp;</td></tr>";
}

// Joins the pieces in the order in which serveConnectPage sends them. The credit and the link must
// be passed escaped, and the link is used twice, as target and as visible text.
std::string page(bool welcome, const std::string& blocks, bool warning,
                 const std::string& credit = kDefaultCredit,
                 const std::string& link = kDefaultLink) {
    // The head comes from the program's own answerHeadText, so these tests pin down the status and
    // the type but leave the head's wording to that function.
    return answerHeadText({AnswerStatus::Ok, "text/html; charset=UTF-8", {}}) + kExpectedHead +
           (welcome ? kExpectedWelcome : "") + kExpectedIntro + blocks +
           (warning ? kExpectedWarning : "") + "</table></center><p>" + kExpectedFootStart +
           credit + "<br><a class=subnav href=\"" + link + "\">" + link + "</a></font></td>" +
           kExpectedFootEnd;
}

int now() {
    return static_cast<int>(std::time(nullptr));
}

// A root whose page shows no welcome and names the public host 82.1.2.3.
struct PageRoot {
    // Members are built before the constructor's body runs, so the root is in place when the
    // settings below are written.
    testing::ScopedAircasterRoot root;
    PageRoot() {
        // Two days back is past the welcome period, and as the value is not 0 the page does not
        // store a new time either.
        writeInt("WebAccess", "FirstDisplay", now() - 2 * kWelcomeSeconds);
        // With the host known, the visible addresses do not depend on the machine that runs the
        // tests.
        writeBool("WebAccess", "HostKnown", true);
        writeText("WebAccess", "Host", "82.1.2.3");
    }
};

// The Host value given here turns up in the link targets only. The visible addresses take their
// port from the server, which is 85 while ServerPort is not set.
std::string connectPage(const std::string& host = "radio:85") {
    return exchangeRequest(getRequest("/", "Host: " + host + "\r\n"));
}

TEST(ServeConnectPage, ShowsTheWelcomeDuringTheFirstDayOnly) {
    PageRoot root;
    const std::string live = sourceBlock("Aircaster Live 1", "radio:85", "82.1.2.3:85", 1, 56, 24);

    // 0 counts as never displayed, so the next request must store the current time.
    writeInt("WebAccess", "FirstDisplay", 0);
    // Read before the request, so that the stored time can be bracketed between this and a later
    // now() without assuming how long the request takes.
    int before = now();
    EXPECT_EQ(connectPage(), page(true, live, false));
    int stored = readInt("WebAccess", "FirstDisplay", 0);
    EXPECT_GE(stored, before);
    EXPECT_LE(stored, now());
    EXPECT_EQ(connectPage(), page(true, live, false));  // the first display stays stored
    EXPECT_EQ(readInt("WebAccess", "FirstDisplay", 0), stored);

    // Leaves 60 seconds of the welcome period, enough that a slow run does not cross its end.
    writeInt("WebAccess", "FirstDisplay", now() - kWelcomeSeconds + 60);
    EXPECT_EQ(connectPage(), page(true, live, false));
    // The period is over when now reaches first + 86400; here that sum lies one second in the
    // past, and time passing during the test only moves it further back.
    writeInt("WebAccess", "FirstDisplay", now() - kWelcomeSeconds - 1);
    EXPECT_EQ(connectPage(), page(false, live, false));
}

TEST(ServeConnectPage, ListsOneBlockPerLiveSourceWithClampedBitrates) {
    PageRoot root;
    // Takes the broadband rate before the dial-up rate, whereas a Case lists dialUp first; mind
    // this when adding a row.
    auto sources = [](int count, int broadBand, int dialUp) {
        std::string blocks;
        for (int n = 1; n <= count; ++n) {
            std::string title = n == 2 ? "Studio &lt;2&gt; &amp; &quot;Co&quot;"
                                       : "Aircaster Live " + std::to_string(n);
            blocks += sourceBlock(title, "radio:85", "82.1.2.3:85", n, broadBand, dialUp);
        }
        return blocks;
    };
    // Only the second source gets a name, with characters that need escaping; the others must show
    // their default names.
    writeText("Live", "Name2", "Studio <2> & \"Co\"");
    struct Case {
        const char* sources;  // empty: not set
        const char* dialUp;
        const char* broadBand;
        std::string blocks;
    };
    // Counts of 9 and -1 both end at 8 sources, but 0 is kept and lists none. The rates are cut to
    // their own limits: dial-up 4 becomes 8 and 100 becomes 56, broadband 400 becomes 320 and 10
    // becomes 24.
    const Case cases[] = {
        {"", "", "", sources(1, 56, 24)},       {"0", "", "", ""},
        {"3", "", "", sources(3, 56, 24)},      {"9", "", "", sources(8, 56, 24)},
        {"-1", "", "", sources(8, 56, 24)},     {"2", "4", "400", sources(2, 320, 8)},
        {"1", "100", "10", sources(1, 24, 56)}, {"1", "40", "128", sources(1, 128, 40)},
    };
    // All three settings are written in every pass, so no value is carried over from the row
    // before.
    for (const auto& c : cases) {
        writeText("Live", "Sources", c.sources);
        writeText("Settings", "DialUpKBPS", c.dialUp);
        writeText("Settings", "BroadBandKBPS", c.broadBand);
        EXPECT_EQ(connectPage(), page(false, c.blocks, false))
            << c.sources << " " << c.dialUp << " " << c.broadBand;
    }
    // The stored values are shown clamped, never changed.
    EXPECT_EQ(readText("Settings", "DialUpKBPS", ""), "40");
}

TEST(ServeConnectPage, ListsEveryMp3OfTheHighFolder) {
    PageRoot root;
    // Without live sources, the list holds nothing but the recordings.
    writeInt("Live", "Sources", 0);
    const std::string high = sharedSubfolder("High");
    // Beside three valid recordings there are names to be left out: another extension, the
    // extension in capitals, and names with nothing before ".mp3".
    for (const char* name : {"Morning News.mp3", "notes.txt", "Tom & Jerry's \"Best\" <Hits>.mp3",
                             "a.b.mp3", "UPPER.MP3", "mp3", ".mp3"}) {
        testing::writeText(high + "/" + name, "x");
    }
    // The name would fit, but it is a directory and must not be listed.
    std::filesystem::create_directory(high + "/folder.mp3");

    // Sorted, and only regular files with something before ".mp3".
    std::vector<std::string> titles = recordingTitles();
    // The order is by character code, so capitals come before small letters and "a.b" is last.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Morning News", "Tom & Jerry's \"Best\" <Hits>", "a.b"}));
    struct Expected {
        std::string heading, src;
    };
    // Written out by hand to show the two steps: in src the space and the ampersand are
    // percent-encoded, while quotes, apostrophes and angle brackets pass that step and are then
    // escaped as markup.
    auto expected = [](const std::string& title) -> Expected {
        if (title == "Morning News") return {"Morning News", "Morning%20News"};
        if (title == "a.b") return {"a.b", "a.b"};
        return {"Tom &amp; Jerry&#39;s &quot;Best&quot; &lt;Hits&gt;",
                "Tom%20%26%20Jerry&#39;s%20&quot;Best&quot;%20&lt;Hits&gt;"};
    };
    std::string blocks;
    for (const std::string& title : titles) {
        Expected e = expected(title);
        blocks += recordingBlock(e.heading, e.src, "radio:85", "82.1.2.3:85", 56, 24);
    }
    EXPECT_EQ(connectPage(), page(false, blocks, false));
}

TEST(ServeConnectPage, HeadSendsTheHeadAloneAndIsNoFirstDisplay) {
    // A plain root instead of PageRoot, because the first display must still be unset here.
    testing::ScopedAircasterRoot root;
    EXPECT_EQ(exchangeRequest("HEAD / HTTP/1.0\r\n\r\n"),
              answerHeadText({AnswerStatus::Ok, "text/html; charset=UTF-8", {}}));
    // Still 0, since serveConnectPage returns after the head, before showWelcome can store a time.
    EXPECT_EQ(readInt(setting::kFirstDisplay), 0);
    // The GET after it is the first display.
    EXPECT_NE(exchangeRequest("GET / HTTP/1.0\r\n\r\n").find("Welcome"), std::string::npos);
    EXPECT_NE(readInt(setting::kFirstDisplay), 0);
}

TEST(ServeConnectPage, HighFolderThatCannotBeMadeListsNothing) {
    PageRoot root;
    writeInt("Live", "Sources", 0);
    // A file where the folder belongs.
    testing::writeText(sharedDataFolder() + "/High", "not a folder");
    // The failure gives an empty list rather than an error, and the page is still sent whole, just
    // without blocks.
    EXPECT_TRUE(recordingTitles().empty());
    EXPECT_EQ(connectPage(), page(false, "", false));
}

TEST(ServeConnectPage, WarnsWhenThePublicHostIsPrivate) {
    PageRoot root;
    struct Case {
        bool hostKnown;
        std::string host, visible;
        bool warning;
    };
    // Differs from machine to machine, so it is asked for at run time.
    const std::string dotted = formatDottedAddress();
    const Case cases[] = {
        {true, "192.168.1.20", "192.168.1.20:85", true},
        {true, "10.1.2.3", "10.1.2.3:85", true},
        {true, "82.1.2.3", "82.1.2.3:85", false},
        {true, "172.32.0.1", "172.32.0.1:85", false},
        {true, "localhost", "localhost:85", true},
        // A host with a port is shown as it stands, and never warns.
        {true, "192.168.1.20:8000", "192.168.1.20:8000", false},
        {true, "<b>&", "&lt;b&gt;&amp;:85", false},
        // Unknown host: this computer's address.
        {false, "82.1.2.3", dotted + ":85", isPrivateAddress(resolveHost(dotted))},
    };
    for (const auto& c : cases) {
        writeBool("WebAccess", "HostKnown", c.hostKnown);
        writeText("WebAccess", "Host", c.host);
        // The browser came by localhost:85: the links go there, the texts name the public host.
        EXPECT_EQ(connectPage("localhost:85"),
                  page(false, sourceBlock("Aircaster Live 1", "localhost:85", c.visible, 1, 56, 24),
                       c.warning))
            << c.host;
    }
}

TEST(ServeConnectPage, VisibleAddressesCarryTheServersPortUnlessItIs80) {
    PageRoot root;
    struct Case {
        const char* port;  // empty: not set
        const char* host;
        std::string visible;
    };
    // Port 80 is left out for numeric hosts and names alike. A port already in the host wins over
    // the server's: radio.example:9000 stays as it is though the server uses 8795.
    const Case cases[] = {
        {"", "82.1.2.3", "82.1.2.3:85"},
        {"8795", "82.1.2.3", "82.1.2.3:8795"},
        {"80", "82.1.2.3", "82.1.2.3"},
        {"80", "radio.example", "radio.example"},
        {"8795", "radio.example", "radio.example:8795"},
        {"8795", "radio.example:9000", "radio.example:9000"},
    };
    // The link target stays radio:85 throughout, as it follows the request's Host and not the
    // configured port.
    for (const Case& c : cases) {
        writeText("WebAccess", "ServerPort", c.port);
        writeText("WebAccess", "Host", c.host);
        EXPECT_EQ(
            connectPage(),
            page(false, sourceBlock("Aircaster Live 1", "radio:85", c.visible, 1, 56, 24), false))
            << c.port << " " << c.host;
    }
}

TEST(ServeConnectPage, RequestHostsOfAnyShapeGiveEscapedLinks) {
    PageRoot root;
    // Begins with the quote and bracket that would end the link's attribute if they reached the
    // page unescaped.
    const std::string markup = "\"><script>alert('x')</script><a href=\"";
    // Longer than a header line can keep, so that cutting and escaping are tested together.
    const std::string longHost = markup + std::string(300, 'h');
    const std::string escapedMarkup =
        "&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&lt;a href=&quot;";
    // A header line keeps 259 characters, "Host: " included.
    const size_t kept = 259 - std::string_view("Host: ").size();
    // 259 less the 6 characters of "Host: " leaves 253; the markup takes 38 of them, so 215 of the
    // 300 letters remain. Escaping lengthens the text only after the cut.
    const std::string longEscaped = escapedMarkup + std::string(kept - markup.size(), 'h');
    struct Case {
        std::string header, linkHost;
    };
    // An empty Host line and a missing one must give the same result, this computer's own address.
    const Case cases[] = {
        {"Host: " + std::string(259, 'n') + "\r\n", std::string(kept, 'n')},
        {"Host: " + longHost + "\r\n", longEscaped},  // cut first, then escaped
        {"Host: " + markup + "\r\n", escapedMarkup},
        {"Host:\r\n", formatDottedAddress()},
        {"", formatDottedAddress()},
    };
    for (const auto& c : cases) {
        std::string answer = exchangeRequest(getRequest("/", c.header));
        EXPECT_EQ(answer,
                  page(false, sourceBlock("Aircaster Live 1", c.linkHost, "82.1.2.3:85", 1, 56, 24),
                       false))
            << c.header;
        // The page has no script of its own, so the whole answer can be searched for an opening
        // script tag.
        EXPECT_EQ(answer.find("<script"), std::string::npos);
    }
}

TEST(ServeConnectPage, FootNamesThePublisherFromTheSettings) {
    PageRoot root;
    // Both settings hold characters that need escaping, and the link must come out escaped in its
    // target as well as in its visible text.
    writeText("Settings", "PublisherCredit", "Made by <Q> & Co");
    writeText("Settings", "PublisherHomePage", "http://q.example/?a=1&b=\"2\"");
    EXPECT_EQ(
        connectPage(),
        page(false, sourceBlock("Aircaster Live 1", "radio:85", "82.1.2.3:85", 1, 56, 24), false,
             "Made by &lt;Q&gt; &amp; Co", "http://q.example/?a=1&amp;b=&quot;2&quot;"));
}

}  // namespace
}  // namespace aircaster
