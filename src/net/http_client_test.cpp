/*
 * Checks the URL, address and header parsers on fixed inputs, then runs whole downloads and
 * fetches against a ScriptedServer whose callback decides what a connection is sent. The download
 * tests look at the folder as well as the returned TaskResult, because a failed or cancelled
 * download must leave neither the target nor a partial file. TestWindow takes the place of the
 * progress window, and a test cancels by setting its cancelWhen predicate. The stall and trickle
 * tests run in real time and last about as long as the budget they check, 7.5 and 30 seconds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "net/http_client.h"
#include "net/net_test_support.h"
#include "platform/name_lookup.h"
#include "testing/temp_folder.h"
#include "testing/wait_until.h"

namespace aircaster {
namespace {

using testing::ScriptedServer;
using testing::sendAll;
using testing::TempFolder;
using testing::TestWindow;

// A missing file reads as an empty string, the same as an empty file, so a caller that expects ""
// has to check separately that the file is there. Binary mode keeps the bytes as they were stored.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The link itself is looked at, not its target, so a dangling link counts as present. An error
// other than "not found" also counts as present, which makes a check for absence fail rather than
// pass by accident.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() !=
           std::filesystem::file_type::not_found;
}

TEST(SplitUrl, TakesHostPartAndPath) {
    struct Case {
        std::string_view url;
        std::string host, path;
        bool tls;
    };
    // In the last case the double slash comes after a single one, so it belongs to the path and
    // does not mark the start of a host.
    const Case cases[] = {
        {"http://host:8080/components/x.exe", "host:8080", "/components/x.exe", false},
        {"http://host", "host", "", false},
        {"//host/a", "host", "/a", false},
        {"HTTPS://example.test/v", "example.test", "/v", true},
        {"host/p//q", "host", "/p//q", false},
    };
    for (const Case& c : cases) {
        const UrlParts p = splitUrl(c.url);
        EXPECT_EQ(p.host, c.host) << c.url;
        EXPECT_EQ(p.path, c.path) << c.url;
        EXPECT_EQ(p.tls, c.tls) << c.url;
    }
    // A host of 400 characters is cut to 259 instead of being refused.
    EXPECT_EQ(splitUrl("http://" + std::string(400, 'a') + "/x").host.size(), kHostPartMax);
}

TEST(MakeAddress, ResolvesNamesAndReadsThePort) {
    auto a = makeAddress("localhost:8080");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->port, 8080);
    EXPECT_EQ(a->address, readAddressText("127.0.0.1").value_or(kNoAddress));  // 127.0.0.1
    EXPECT_EQ(makeAddress("127.0.0.1")->port, 80);
    EXPECT_EQ(makeAddress("127.0.0.1", true)->port, 443);
    // 70000 is above the largest port, 65535. A colon with nothing after it is an error and does
    // not fall back to port 80.
    for (std::string_view bad : {"no-such-host.invalid", "127.0.0.1:x", "127.0.0.1:70000", ":80",
                                 "0.0.0.0", "127.0.0.1:"}) {
        EXPECT_FALSE(makeAddress(bad)) << bad;
    }
}

TEST(ResponseHead, StatusAndLength) {
    EXPECT_TRUE(statusLineOk("HTTP/1.1 200 OK"));
    EXPECT_TRUE(statusLineOk("http/1.0 399 x"));
    // Redirects pass because they are not followed: their body is stored like that of a 200.
    EXPECT_TRUE(statusLineOk("HTTP/1.1 302 Found"));
    EXPECT_FALSE(statusLineOk("HTTP/1.1 404 Not Found"));
    EXPECT_FALSE(statusLineOk("HTTP/1.1 199 x"));
    EXPECT_FALSE(statusLineOk("ICY 200 OK xxxxxx"));
    // Ten characters long, so the line ends at the first digit of the status.
    EXPECT_FALSE(statusLineOk("HTTP/1.1 2"));
    struct Case {
        std::string_view line;
        std::optional<uint64_t> value;
        bool bad;
    };
    // An absent value has two meanings, told apart by the flag: with it clear the line is some
    // other header, with it set the length is malformed and the download must fail.
    const Case cases[] = {
        {"Content-Length: 42", 42, false},
        {"Content-Length: 0  ", 0, false},
        {"content-length: 42", std::nullopt, false},  // only the exact header counts
        {"Content-Length:42", std::nullopt, false},
        {"Content-Length: -1", std::nullopt, true},
        {"Content-Length: 12abc", std::nullopt, true},
        {"Content-Length: ", std::nullopt, true},
        {"Content-Length: 9223372036854775808", std::nullopt, true},  // 2^63
        {"Content-Length: 99999999999999999999999", std::nullopt, true},
        {"Content-Length: 9223372036854775807", INT64_MAX, false},
    };
    for (const Case& c : cases) {
        // Starts clear for each line, so a flag set by one case cannot carry over into the next.
        bool bad = false;
        EXPECT_EQ(contentLength(c.line, bad), c.value) << c.line;
        EXPECT_EQ(bad, c.bad) << c.line;
    }
}

// What the server answers, and what the download must leave.
struct DownloadCase {
    const char* what;
    std::string answer;  // sent after the request, then the connection closes
    TaskResult result;
    std::optional<std::string> file;  // nothing: no file left at the path
};

TEST(DownloadToFile, StoresWhatTheResultTableSays) {
    // Longer than one block of 1028 bytes: two full blocks and a last one of 944.
    const std::string body3000(3000, 'b');
    // The two large heads lie on either side of the 65536-byte limit: 100 KB fails although its
    // status reads 200, while a header line of 61440 bytes passes although it is far longer than
    // kLineMax.
    const DownloadCase cases[] = {
        {"200 with a length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", TaskResult::Done,
         "hello"},
        {"a redirect's body is stored", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\nmoved",
         TaskResult::Done, "moved"},
        {"a length of 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", TaskResult::Done, ""},
        {"no length, then a close", "HTTP/1.0 200 OK\r\n\r\n" + body3000, TaskResult::Done,
         body3000},
        {"a body longer than its length is cut",
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", TaskResult::Done, "abc"},
        {"a short body", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body3000,
         TaskResult::Failed, std::nullopt},
        {"404", "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", TaskResult::Failed,
         std::nullopt},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", TaskResult::Failed, std::nullopt},
        {"nothing at all", "", TaskResult::Failed, std::nullopt},
        {"a negative length", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello",
         TaskResult::Failed, std::nullopt},
        {"a junk length", "HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nhello", TaskResult::Failed,
         std::nullopt},
        {"a length of 2^63", "HTTP/1.0 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nab",
         TaskResult::Failed, std::nullopt},
        {"a status line of 100 KB", "HTTP/1.0 200 OK" + std::string(100 * 1024, 'x') + "\r\n\r\n",
         TaskResult::Failed, std::nullopt},
        {"a head just under 64 KiB",
         "HTTP/1.0 200 OK\r\n" + std::string(60 * 1024, 'x') + "\r\n\r\n", TaskResult::Done, ""},
    };
    TempFolder dir;
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server([&](int fd, ScriptedServer&) { sendAll(fd, c.answer); });
        const std::string path = dir / "out.bin";
        // With a file already there, a failing case shows that the old contents are removed, not
        // just that nothing new was written.
        std::ofstream(path) << "old contents";
        TestWindow window;
        EXPECT_EQ(downloadToFile(window, server.url("/components/x.exe"), path), c.result);
        if (c.file) {
            EXPECT_EQ(fileText(path), *c.file);
        } else {
            EXPECT_FALSE(exists(path));
        }
        // Nothing is left beside it either.
        int entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, c.file ? 1 : 0);
        // The next case counts the folder's entries, so it has to start empty.
        std::filesystem::remove(path);
    }
}

TEST(DownloadToFile, SendsTheRequestLineAndHostWithThePort) {
    TempFolder dir;
    ScriptedServer server([](int fd, ScriptedServer&) { sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n"); },
                          2);
    TestWindow window;
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(downloadToFile(window, "http://localhost:" + port + "/components/x.exe", dir / "a"),
              TaskResult::Done);
    EXPECT_EQ(downloadToFile(window, "http://127.0.0.1:" + port, dir / "b"), TaskResult::Done);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              "GET /components/x.exe HTTP/1.0\r\nHost: localhost:" + port + "\r\n\r\n");
    // A URL without a path sends an empty one, hence the two spaces; no "/" is filled in.
    EXPECT_EQ(requests[1], "GET  HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
}

TEST(DownloadToFile, ACancelDuringTheBodyDeletesTheFile) {
    TempFolder dir;
    // Only 50000 of the promised 1000000 bytes are sent and the connection is then held open, so
    // the body can neither complete nor end early by a close before the cancel.
    ScriptedServer server([](int fd, ScriptedServer& s) {
        sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(50000, 'x'));
        s.waitForRelease();
    });
    TestWindow window;
    window.cancelWhen = [](const TestWindow& w) { return w.progressCalls > 10; };
    const std::string path = dir / "x.exe";
    EXPECT_EQ(downloadToFile(window, server.url("/x.exe"), path), TaskResult::Cancelled);
    // Shows that the cancel came after part of the body had been counted.
    EXPECT_GT(window.progress, 0.0);
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DownloadToFile, ServersThatNeverFinishTheirHeadEndWithinTheLimit) {
    TempFolder dir;
    // Header lines for ever, each one quickly: the byte limit of the head ends it.
    ScriptedServer flood([](int fd, ScriptedServer&) {
        if (!sendAll(fd, "HTTP/1.0 200 OK\r\n")) return;
        // Ends when sending fails, once the client has closed. At 13 bytes a line, the 64 KiB
        // limit is reached after about 5000 lines.
        while (sendAll(fd, "X-More: yes\r\n")) {
        }
    });
    TestWindow window;
    const auto start = testing::Clock::now();
    EXPECT_EQ(downloadToFile(window, flood.url("/x"), dir / "x"), TaskResult::Failed);
    // Below the 30 seconds of kHeadBudgetMs, so passing shows that the byte limit ended the
    // download and not the time limit.
    EXPECT_LT(testing::msSince(start), 20000);
    EXPECT_FALSE(exists(dir / "x"));
}

TEST(DownloadToFile, AHeadTrickledSlowlyEndsAtItsTimeLimit) {
    TempFolder dir;
    // A byte every 250 ms never makes one wait for a line long, but the head as a whole has a
    // limit in time.
    ScriptedServer trickle([](int fd, ScriptedServer&) {
        const std::string head = "HTTP/1.0 200 OK\r\n";
        if (!sendAll(fd, head)) return;
        for (;;) {
            // The client closed, or the test ended.
            if (waitReadable(fd, 250) != FdResult::TimedOut) return;
            if (!sendAll(fd, "X")) return;
        }
    });
    TestWindow window;
    const auto start = testing::Clock::now();
    EXPECT_EQ(downloadToFile(window, trickle.url("/x"), dir / "x"), TaskResult::Failed);
    const long took = testing::msSince(start);
    // About 120 bytes arrive in 30 seconds, far from the byte limit, so only the time budget can
    // end this. The margin above is wide to allow for a slow machine.
    EXPECT_GE(took, kHeadBudgetMs - 500);
    EXPECT_LT(took, kHeadBudgetMs + 15000);
    EXPECT_FALSE(exists(dir / "x"));
}

TEST(DownloadToFile, FailsOnARefusedConnectionAndAnUnknownName) {
    TempFolder dir;
    int port;
    {
        // The server is gone at the end of this scope, which leaves a port number that was just in
        // use but has no listener.
        ScriptedServer gone([](int, ScriptedServer&) {}, 0);
        port = gone.port();
    }
    TestWindow window;
    EXPECT_EQ(downloadToFile(window, "http://127.0.0.1:" + std::to_string(port) + "/x", dir / "x"),
              TaskResult::Failed);
    EXPECT_EQ(downloadToFile(window, "http://no-such-host.invalid/x", dir / "x"),
              TaskResult::Failed);
    EXPECT_FALSE(exists(dir / "x"));
}

TEST(DownloadToFile, ABodyThatStallsHalfWayFailsAfterTheBlockBudget) {
    TempFolder dir;
    // 2000 bytes fill one block of 1028 and leave the second at 972. The connection stays open, so
    // the client meets silence and not a close.
    ScriptedServer server([](int fd, ScriptedServer& s) {
        sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 4000\r\n\r\n" + std::string(2000, 'x'));
        s.waitForRelease();
    });
    TestWindow window;
    const auto start = testing::Clock::now();
    EXPECT_EQ(downloadToFile(window, server.url("/x"), dir / "x"), TaskResult::Failed);
    const long took = testing::msSince(start);
    EXPECT_GE(took, kBodyReceiveBudgetMs - 500);
    EXPECT_LT(took, kBodyReceiveBudgetMs + 15000);
    EXPECT_FALSE(exists(dir / "x"));
}

TEST(FetchText, KeepsTheFirst511BytesOfTheRawAnswer) {
    const std::string answer =
        "HTTP/1.0 200 OK\r\n\r\nversion=1.02&info=http://x/" + std::string(1000, 'z');
    ScriptedServer server([&](int fd, ScriptedServer&) { sendAll(fd, answer); }, 2);
    TestWindow window;
    std::string text;
    EXPECT_EQ(fetchText(window, server.url("/versions/Aircaster.txt"), text), TaskResult::Done);
    // The 19 bytes of status line and blank line count towards the 511, so the cut falls among the
    // z's.
    EXPECT_EQ(text, answer.substr(0, 511));
    // A cancel before anything arrives.
    window.cancelWhen = [](const TestWindow&) { return true; };
    EXPECT_EQ(fetchText(window, server.url("/v"), text), TaskResult::Cancelled);
    // The string still held the first answer when this fetch began, so a cancelled fetch must
    // clear it.
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace aircaster
