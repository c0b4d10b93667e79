/*
 * Requests for one recording are run through the server as raw HTTP text, and the answers are
 * taken apart and compared with what a download client expects. The fixture writes the copy, gives
 * it a fixed modification time and learns its tag from a first HEAD; the tests build their
 * conditional headers and expected bytes from these three. One test walks a table of range and
 * validator headers, one changes the file and compares tags, and one serves the file while it is
 * locked.
 */
#include <gtest/gtest.h>

#include "core/recording_library.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "testing/file_locks.h"
#include "web/byte_range.h"
#include "web/file_answer.h"
#include "web/request_handler.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::exchangeRequest;
using testing::parseAnswer;

// The same instant is spelled out as `date` in the first test, and the one-second steps around it
// (22:13:19, 22:13:21) depend on it too, so they change together.
constexpr int64_t kModified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// A recording "Show" whose High copy is `bytes`, written at kModified.
class FileAnswer : public ::testing::Test {
protected:
    // The time is set after the writing, because writing would move it to the present.
    void SetUp() override {
        // 3145745 bytes, an odd number, so the end falls on no block boundary. Within 2048 bytes
        // the pattern repeats every 256; the shifted part then changes it, so byte 0 is 0 and byte
        // 2048 is 1, and a piece sent from the neighbouring block does not compare equal.
        for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
            bytes.push_back(static_cast<char>((i * 31) ^ (i >> 11)));
        path = copyPath(kHighFolder, "Show");
        testing::writeText(path, bytes);
        testing::setModifiedTime(path, kModified);
        // This HEAD is logged as well, which the count at the end of the first test allows for.
        auto first = parseAnswer(request("HEAD", ""));
        etag = first.header("ETag");
    }
    // `headers` holds whole lines, each with its own "\r\n", or nothing; the empty line that ends
    // the head is added here.
    std::string request(const std::string& method, const std::string& headers) {
        return exchangeRequest(method + " /aircaster.mp3?src=fShow HTTP/1.0\r\n" + headers +
                               "\r\n");
    }
    testing::ScopedAircasterRoot root;
    // As a member it exists before SetUp runs, so it also collects the line of the fixture's own
    // HEAD.
    testing::LogCollector log;
    std::string bytes, path, etag;
};

// Each header set is sent as GET and as HEAD, and both must give the same head.
TEST_F(FileAnswer, StatusHeadersAndBytesForEachRequestForm) {
    // Sixteen characters between two quotes. The cases paste the tag into headers as it is, so the
    // quotes must be part of it.
    ASSERT_EQ(etag.size(), 18u);
    const std::string size = std::to_string(bytes.size());
    const std::string date = "Tue, 14 Nov 2023 22:13:20 GMT";
    // `count` is also the expected Content-Length of a 200 or 206, for a HEAD too. An empty
    // `contentRange` stands for an answer without that header.
    struct Case {
        std::string headers;
        std::string status;
        uint64_t first = 0, count = 0;  // the bytes sent
        std::string contentRange;
    };
    const uint64_t n = bytes.size();
    // With 3145745 bytes, "-10" means 3145735-3145744, and "1000000-" leaves 2145745 bytes. A
    // well-formed range that selects nothing gets 416, even when its start is too large for 64
    // bits; a malformed, reversed or multiple range is ignored and the whole file comes with 200.
    // An If-Range that does not match exactly, a weak tag or a later date included, also drops the
    // range.
    const Case cases[] = {
        {"", "HTTP/1.0 200 OK", 0, n, ""},
        {"Range: bytes=0-1\r\n", "HTTP/1.1 206 Partial Content", 0, 2, "bytes 0-1/" + size},
        {"Range: bytes=1000000-\r\n", "HTTP/1.1 206 Partial Content", 1000000, n - 1000000,
         "bytes 1000000-" + std::to_string(n - 1) + "/" + size},
        {"Range: bytes=2000000-2000099\r\n", "HTTP/1.1 206 Partial Content", 2000000, 100,
         "bytes 2000000-2000099/" + size},
        {"Range: bytes=-10\r\n", "HTTP/1.1 206 Partial Content", n - 10, 10,
         "bytes " + std::to_string(n - 10) + "-" + std::to_string(n - 1) + "/" + size},
        {"Range: bytes=" + size + "-\r\n", "HTTP/1.1 416 Range Not Satisfiable", 0, 0,
         "bytes */" + size},
        {"Range: bytes=-0\r\n", "HTTP/1.1 416 Range Not Satisfiable", 0, 0, "bytes */" + size},
        {"Range: bytes=99999999999999999999-\r\n", "HTTP/1.1 416 Range Not Satisfiable", 0, 0,
         "bytes */" + size},
        {"Range: bytes=\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"Range: bytes=5-2\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"Range: bytes=0-1,junk\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"Range: bytes=0-1,4-5\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        // If-Range: the range holds only for the current file.
        {"Range: bytes=0-1\r\nIf-Range: " + etag + "\r\n", "HTTP/1.1 206 Partial Content", 0, 2,
         "bytes 0-1/" + size},
        {"Range: bytes=0-1\r\nIf-Range: " + date + "\r\n", "HTTP/1.1 206 Partial Content", 0, 2,
         "bytes 0-1/" + size},
        {"Range: bytes=0-1\r\nIf-Range: \"other\"\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"Range: bytes=0-1\r\nIf-Range: W/" + etag + "\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"Range: bytes=0-1\r\nIf-Range: Tue, 14 Nov 2023 22:13:21 GMT\r\n", "HTTP/1.0 200 OK", 0, n,
         ""},
        {"Range: bytes=0-1\r\nIf-Range: junk\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        // A client whose copy is current gets 304, before any range is looked at.
        {"If-None-Match: " + etag + "\r\n", "HTTP/1.1 304 Not Modified", 0, 0, ""},
        {"If-None-Match: \"a\", " + etag + "\r\nRange: bytes=0-1\r\n", "HTTP/1.1 304 Not Modified",
         0, 0, ""},
        {"If-None-Match: *\r\n", "HTTP/1.1 304 Not Modified", 0, 0, ""},
        {"If-None-Match: \"other\"\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"If-Modified-Since: " + date + "\r\n", "HTTP/1.1 304 Not Modified", 0, 0, ""},
        {"If-Modified-Since: Tue, 14 Nov 2023 22:13:19 GMT\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        {"If-Modified-Since: junk\r\n", "HTTP/1.0 200 OK", 0, n, ""},
        // If-None-Match wins over If-Modified-Since.
        {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + date + "\r\n", "HTTP/1.0 200 OK", 0, n,
         ""},
    };
    for (const auto& c : cases) {
        for (const std::string method : {"GET", "HEAD"}) {
            const std::string answer = request(method, c.headers);
            auto parsed = parseAnswer(answer);
            const std::string what = method + " " + c.headers;
            ASSERT_TRUE(parsed.complete) << what;
            EXPECT_EQ(parsed.status, c.status) << what;
            EXPECT_EQ(parsed.header("Access-Control-Allow-Origin"), "*") << what;
            // The 206, 304 and 416 answers carry an HTTP/1.1 status line and must say that the
            // connection closes; the plain 200 stays at HTTP/1.0 and has no Connection header at
            // all.
            const bool oneOne = c.status.starts_with("HTTP/1.1");
            EXPECT_EQ(parsed.has("Connection"), oneOne) << what;
            if (oneOne) {
                // Checks the place as well as the value: "close" has to be in the very first
                // header.
                EXPECT_EQ(parsed.headers.front().second, "close") << what;
            }
            EXPECT_EQ(parsed.header("Content-Range"), c.contentRange) << what;
            // A 304 repeats the validators but names no length, a 416 has an explicit length of 0,
            // and the rest describe the bytes they carry.
            if (c.status.find("304") != std::string::npos) {
                EXPECT_EQ(parsed.header("ETag"), etag) << what;
                EXPECT_EQ(parsed.header("Last-Modified"), date) << what;
                EXPECT_FALSE(parsed.has("Content-Length")) << what;
            } else if (c.status.find("416") != std::string::npos) {
                EXPECT_EQ(parsed.header("Content-Length"), "0") << what;
            } else {
                EXPECT_EQ(parsed.header("Content-Type"), "audio/mpeg") << what;
                // The length of the part, not of the file: 100 for "2000000-2000099". A HEAD names
                // it too, though its body is empty.
                EXPECT_EQ(parsed.header("Content-Length"), std::to_string(c.count)) << what;
                EXPECT_EQ(parsed.header("Accept-Ranges"), "bytes") << what;
                EXPECT_EQ(parsed.header("ETag"), etag) << what;
                EXPECT_EQ(parsed.header("Last-Modified"), date) << what;
            }
            // The 304 and 416 cases have a count of 0, so a GET expects an empty body there as
            // well.
            const std::string expected = method == "HEAD" ? "" : bytes.substr(c.first, c.count);
            EXPECT_EQ(parsed.body.size(), expected.size()) << what;
            // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of audio; the
            // sizes above give the first hint.
            EXPECT_TRUE(parsed.body == expected) << what;
        }
    }
    // A HEAD logs as its GET does.
    size_t served = 0;
    // Answers without a body count too: 26 cases by two methods, plus the HEAD of SetUp, make 53
    // lines.
    for (const auto& line : log.lines()) served += line == "Serving file: Show";
    EXPECT_EQ(served, 2 * std::size(cases) + 1);
}

// Waits until a file changed now gets a later change time than `path` has (the file system's
// clock moves in ticks of a few milliseconds).
bool waitForLaterChangeTime(const std::string& path) {
    // The probe lies beside `path`, so the same file system stamps both. False when `path` cannot
    // be looked up or five seconds pass without a later stamp.
    auto before = pathFacts(path);
    if (!before) return false;
    const std::string probe = path + ".probe";
    return testing::waitUntil(
        [&] {
            testing::writeText(probe, "p");
            FileFacts now = pathFacts(probe).value_or(FileFacts{});
            removeFile(probe);
            // Nanoseconds decide only within the same second; compared alone, they would call 5.9
            // s later than 6.1 s.
            return now.changed > before->changed ||
                   (now.changed == before->changed &&
                    now.changedNanoseconds > before->changedNanoseconds);
        },
        5000);
}

// The bytes and the size stay the same throughout, so a tag made from either alone would fail
// here.
TEST_F(FileAnswer, ATagNamesOneStateOfOneFile) {
    // Rewritten in place, or replaced by another file of the same bytes: a new tag.
    ASSERT_TRUE(waitForLaterChangeTime(path));
    // Without the wait before it, this writing could fall into the same clock tick as the
    // fixture's and leave nothing to tell the two states apart.
    testing::writeText(path, bytes);
    const std::string rewritten = parseAnswer(request("HEAD", "")).header("ETag");
    EXPECT_NE(rewritten, etag);
    // No wait comes before this file, so its times may equal those of the rewritten one; the tags
    // must differ even then.
    const std::string other = path + ".new";
    testing::writeText(other, bytes);
    ASSERT_TRUE(renamePath(other, path));
    const std::string replaced = parseAnswer(request("HEAD", "")).header("ETag");
    EXPECT_NE(replaced, rewritten);
    EXPECT_NE(replaced, etag);
    // Nothing has touched the file since the last request, so a tag that varied from one request
    // to the next would show here.
    EXPECT_EQ(parseAnswer(request("HEAD", "")).header("ETag"), replaced);  // stable
}

// The holder lives until the test ends, so the lock is still held while the request is answered.
TEST_F(FileAnswer, ServingWaitsForNoLockOfAnotherHolder) {
    // Another process (here another description) holds an exclusive lock on the copy.
    testing::HeldFileLocks holder(path);
    // Without a lock really held, the test would pass and prove nothing.
    ASSERT_TRUE(holder.valid());
    auto start = std::chrono::steady_clock::now();
    auto parsed = parseAnswer(request("GET", "Range: bytes=0-9\r\n"));
    EXPECT_EQ(parsed.status, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(parsed.body, bytes.substr(0, 10));
    // A generous limit for ten bytes: it is there to catch waiting, not to measure speed.
    EXPECT_LT(testing::msSince(start), 5000);
}

}  // namespace
}  // namespace aircaster
