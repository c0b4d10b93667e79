#include "web/request_handler.h"

#include <gtest/gtest.h>

#include <thread>

#include "web/answer_head.h"
#include "web/local_address.h"
#include "web/request_context.h"
#include "web/socket_io.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::BodyThread;
using testing::SocketPair;

void echoHandler(RequestContext& c) {
    sendText(c.connection, c.socket.get(),
             std::string(kStatusOk) + "Content-Type: text/plain\r\n\r\n");
    sendFormatted(c, "src=[%s] kbps=[%s] host=[%s] agent=[%s] referer=[%s]",
                  {c.parameters.getParam("src", "-"), c.parameters.getParam("kbps", "-"), c.host,
                   c.userAgent, c.referer});
}

void rootHandler(RequestContext& c) {
    sendText(c.connection, c.socket.get(), std::string(kStatusOk) + "root");
}

// Echoes the method and the headers that conditional answers and live streams look at.
void requestHandler(RequestContext& c) {
    static constexpr const char* kNames[] = {"GET", "POST", "HEAD", "OPTIONS"};
    sendFormatted(
        c, "%s range=[%s] if-range=[%s] if-none-match=[%s] since=[%s] metadata=%d",
        {kNames[static_cast<int>(c.method)], c.conditions.range, c.conditions.ifRange,
         c.conditions.ifNoneMatch, c.conditions.ifModifiedSince, c.wantsMetadata ? 1 : 0});
}

constexpr Route kTestRoutes[] = {
    {"", rootHandler},
    {"echo", echoHandler},
    {"request", requestHandler},
    {"later", nullptr},
};

// Runs one request on a connection thread over a socket pair; the client writes `request`,
// then reads the answer until the server shuts its side, then closes.
std::string exchange(const std::string& request, bool closeAfterWriting = false) {
    SocketPair pair;
    // As a connection does, the socket is closed when the request is done.
    BodyThread connection([&](const WorkerThread& self) {
        handleRequest(self, pair.a, kTestRoutes);
        pair.a.reset();
    });
    connection.start(0);
    EXPECT_TRUE(testing::writeAll(pair.b.get(), request));
    if (closeAfterWriting) testing::shutDownSending(pair.b.get());
    std::string answer = testing::readToEnd(pair.b.get(), 8000);
    pair.b.reset();
    connection.stop(5000);
    return answer;
}

std::string echoed(std::string_view fields) {
    return std::string(kStatusOk) + "Content-Type: text/plain\r\n\r\n" + std::string(fields);
}

TEST(HandleRequest, AnswersEachRequestFormAsWritten) {
    const std::string dotted = formatDottedAddress();
    const std::string body262144 = "src=7&" + std::string(262144 - 6, 'x');
    struct Case {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", std::string(kStatusOk) + "root"},
        {"GET /echo?src=f%41b HTTP/1.0\r\nHost: radio:85\r\n\r\n",
         echoed("src=[fAb] kbps=[-] host=[radio:85] agent=[] referer=[]")},
        {"GET /echo?src=fA+b&kbps HTTP/1.0\r\n\r\n",
         echoed("src=[fA b] kbps=[] host=[" + dotted + "] agent=[] referer=[]")},
        {"GET /echo HTTP/1.0\r\nhOsT:\t  example.org\r\nuser-agent: Player/1.0\r\n"
         "REFERER: http://x/\r\nX-Other: 1\r\nHost: second\r\n\r\n",
         echoed("src=[-] kbps=[-] host=[second] agent=[Player/1.0] referer=[http://x/]")},
        {"GET /echo HTTP/1.0\r\nHost:\r\n\r\n",
         echoed("src=[-] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"GET /echo\n\n", echoed("src=[-] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"  GET   /echo?kbps=24   HTTP/1.0  \r\n\r\n",
         echoed("src=[-] kbps=[24] host=[" + dotted + "] agent=[] referer=[]")},
        {"GET /echo HTTP/1.0\r\nContent-Length: 999999\r\n\r\n",  // ignored for GET
         echoed("src=[-] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"POST /echo?src=3 HTTP/1.0\r\nContent-Length: 14\r\n\r\nsrc=2&kbps=24x",
         echoed("src=[3] kbps=[24x] host=[" + dotted + "] agent=[] referer=[]")},
        {"POST /echo HTTP/1.0\r\nContent-Length: 262144\r\n\r\n" + body262144,
         echoed("src=[7] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"POST /echo HTTP/1.0\r\nContent-Length: 0\r\n\r\n",
         echoed("src=[-] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"POST /echo HTTP/1.0\r\nContent-Length: 9\r\n\r\nsrc=1%00z",  // a body is a C string
         echoed("src=[1] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"GET /echo%00/../secret HTTP/1.0\r\n\r\n",  // the path is a C string too
         echoed("src=[-] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"get / HTTP/1.0\r\n\r\n", std::string(kStatusNotImplemented)},
        {"PUT / HTTP/1.0\r\n\r\n", std::string(kStatusNotImplemented)},
        {"head / HTTP/1.0\r\n\r\n", std::string(kStatusNotImplemented)},
        {"\r\n", std::string(kStatusNotImplemented)},
        {"GET /Echo HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET /later HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET /../x HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET /a%2E%2E/b HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET /a%2e.b HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET /x/..%2f HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET echo HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"GET %2Fecho HTTP/1.0\r\n\r\n",
         echoed("src=[-] kbps=[-] host=[" + dotted + "] agent=[] referer=[]")},
        {"GET\r\n\r\n", std::string(kStatusNotFound)},
        {"POST /echo HTTP/1.0\r\nContent-Length: 262145\r\n\r\n", std::string(kStatusTooLong)},
        {"POST /echo HTTP/1.0\r\nContent-Length: -1\r\n\r\n", std::string(kStatusTooLong)},
        {"POST /echo HTTP/1.0\r\nContent-Length: 99999999999\r\n\r\n", std::string(kStatusTooLong)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.request), c.answer) << c.request.substr(0, 120);
    }
}

TEST(HandleRequest, HeadAndOptionsAndTheHeadersOfPartialAnswers) {
    const std::string preflight = std::string("HTTP/1.0 204 No Content\r\n") +
                                  std::string(kPreflightHeaders) + std::string(kCorsHeaders) +
                                  "\r\n";
    struct Case {
        std::string request;
        std::string answer;
    };
    const Case cases[] = {
        {"GET /request HTTP/1.0\r\nRange: bytes=0-1\r\nIf-Range: \"abc\"\r\n"
         "If-None-Match: \"x\", W/\"y\"\r\nif-modified-since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
         "Icy-MetaData: 1\r\n\r\n",
         "GET range=[bytes=0-1] if-range=[\"abc\"] if-none-match=[\"x\", W/\"y\"] "
         "since=[Sun, 06 Nov 1994 08:49:37 GMT] metadata=1"},
        {"GET /request HTTP/1.0\r\nIcy-MetaData: 0\r\n\r\n",
         "GET range=[] if-range=[] if-none-match=[] since=[] metadata=0"},
        // The handler sees a HEAD as such (it sends the head alone).
        {"HEAD /request HTTP/1.0\r\n\r\n",
         "HEAD range=[] if-range=[] if-none-match=[] since=[] metadata=0"},
        // A HEAD's body is read and dropped, so the answer is not lost to a reset.
        {"HEAD /request HTTP/1.0\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'),
         "HEAD range=[] if-range=[] if-none-match=[] since=[] metadata=0"},
        {"HEAD /request HTTP/1.0\r\nContent-Length: 262145\r\n\r\n", std::string(kStatusTooLong)},
        {"OPTIONS /request HTTP/1.0\r\nOrigin: http://elsewhere\r\n"
         "Access-Control-Request-Method: GET\r\n\r\n",
         preflight},
        {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", preflight},
        {"OPTIONS / HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", preflight},
        {"OPTIONS /nothing HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"OPTIONS /later HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
        {"OPTIONS ** HTTP/1.0\r\n\r\n", std::string(kStatusNotFound)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.request), c.answer) << c.request.substr(0, 120);
    }
}

TEST(HandleRequest, LongLinesAreCutNotRejected) {
    std::string longAgent(5000, 'u');
    std::string answer = exchange("GET /echo?src=" + std::string(400, 's') + " HTTP/1.0\r\n" +
                                  "User-Agent: " + longAgent + "\r\n\r\n");
    // Each line keeps 259 characters: "GET /echo?src=" and 245 more; "User-Agent: " and 247.
    std::string src(259 - 4 - 6 - 4, 's');
    EXPECT_EQ(answer, echoed("src=[" + src + "] kbps=[-] host=[" + formatDottedAddress() +
                             "] agent=[" + std::string(259 - 12, 'u') + "] referer=[]"));
}

TEST(HandleRequest, IncompleteRequestsGetNoAnswer) {
    const std::string cases[] = {
        "GET / HTTP/1.0",                                           // no line end, then closed
        "GET / HTTP/1.0\r\nHost: x",                                // header line cut
        "POST /echo HTTP/1.0\r\nContent-Length: 100\r\n\r\nsrc=1",  // body cut
    };
    for (const auto& request : cases) {
        EXPECT_EQ(exchange(request, true), "") << request;
    }
}

TEST(HandleRequest, SilentClientIsDroppedAfterThreeSeconds) {
    SocketPair pair;
    std::atomic<bool> done{false};
    BodyThread connection([&](const WorkerThread& self) {
        handleRequest(self, pair.a, kTestRoutes);
        done = true;
    });
    auto start = std::chrono::steady_clock::now();
    connection.start(0);
    while (!done && testing::msSince(start) < 6000) usleep(20000);
    long long ms = testing::msSince(start);
    EXPECT_TRUE(done.load());
    EXPECT_GE(ms, 2900);
    EXPECT_LT(ms, 4000);
    EXPECT_EQ(testing::readToEnd(pair.b.get(), 100), "");
}

TEST(HandleRequest, AnswerEndsWithShutdownAndTheDrainEndsWhenTheClientCloses) {
    SocketPair pair;
    std::atomic<bool> done{false};
    BodyThread connection([&](const WorkerThread& self) {
        handleRequest(self, pair.a, kTestRoutes);
        done = true;
    });
    connection.start(0);
    testing::writeAll(pair.b.get(), "GET / HTTP/1.0\r\n\r\n");
    // The server's side is shut: the client reads to the end without closing.
    EXPECT_EQ(testing::readToEnd(pair.b.get(), 3000), std::string(kStatusOk) + "root");
    usleep(200000);
    EXPECT_FALSE(done.load());  // still draining
    auto start = std::chrono::steady_clock::now();
    pair.b.reset();
    while (!done && testing::msSince(start) < 2000) usleep(5000);
    EXPECT_TRUE(done.load());
    EXPECT_LT(testing::msSince(start), 500);
}

// A connection thread running one request over a socket pair, with a flag for its end.
class RunningRequest {
public:
    RunningRequest()
        : thread_([this](const WorkerThread& self) {
              handleRequest(self, pair_.a, kTestRoutes);
              pair_.a.reset();
              done_ = true;
          }) {
        thread_.start(0);
    }
    int client() const { return pair_.b.get(); }
    void closeClient() { pair_.b.reset(); }
    bool done() const { return done_; }
    // Milliseconds until the request has ended, at most limitMs.
    long long waitDone(int limitMs) {
        auto start = std::chrono::steady_clock::now();
        while (!done_ && testing::msSince(start) < limitMs) usleep(5000);
        return testing::msSince(start);
    }

private:
    SocketPair pair_;
    std::atomic<bool> done_{false};
    BodyThread thread_;
};

// An early answer is followed by a shutdown of the server's side, and what the client sent
// is read before the socket is closed: a close with unread bytes would be answered with a
// reset, which can destroy the answer before the client has read it.
TEST(HandleRequest, EarlyAnswersShutDownAndReadWhatTheClientSent) {
    struct Case {
        std::string request;
        std::string_view answer;
    };
    const Case cases[] = {
        {"get / HTTP/1.0\r\nHost: x\r\n\r\n", kStatusNotImplemented},
        {"GET /../x HTTP/1.0\r\nHost: x\r\n\r\n", kStatusNotFound},
        {"POST / HTTP/1.0\r\nContent-Length: 262145\r\n\r\n" + std::string(4000, 'b'),
         kStatusTooLong},
    };
    for (const auto& c : cases) {
        RunningRequest request;
        ASSERT_TRUE(testing::writeAll(request.client(), c.request));
        EXPECT_EQ(testing::readToEnd(request.client(), 3000), c.answer);
        request.waitDone(200);
        EXPECT_FALSE(request.done()) << c.request.substr(0, 20);  // still reading
        request.closeClient();
        EXPECT_LT(request.waitDone(2000), 500) << c.request.substr(0, 20);
    }
}

TEST(HandleRequest, TheReadAfterAnEarlyAnswerIsBoundedInTimeAndBytes) {
    {
        // A client that goes on sending, slowly, is closed after the time limit.
        RunningRequest request;
        ASSERT_TRUE(testing::writeAll(request.client(), "get / HTTP/1.0\r\n"));
        EXPECT_EQ(testing::readToEnd(request.client(), 3000), kStatusNotImplemented);
        auto start = std::chrono::steady_clock::now();
        while (!request.done() && testing::msSince(start) < 6000) {
            testing::writeAll(request.client(), "x", 100);
            usleep(100000);
        }
        long long ms = testing::msSince(start);
        EXPECT_TRUE(request.done());
        EXPECT_GE(ms, kEarlyDrainLimitMs - 300);
        EXPECT_LT(ms, kEarlyDrainLimitMs + 1500);
    }
    {
        // One that sends fast is closed once the byte limit has been read.
        RunningRequest request;
        testing::setSendBuffer(request.client(), 1 << 20);
        ASSERT_TRUE(testing::writeAll(request.client(), "PUT / HTTP/1.0\r\n"));
        std::string block(65536, 'p');
        auto start = std::chrono::steady_clock::now();
        size_t written = 0;
        while (!request.done() && testing::msSince(start) < 6000) {
            if (!testing::writeAll(request.client(), block, 200)) break;
            written += block.size();
        }
        request.waitDone(3000);
        // Well before the time limit would have ended it.
        EXPECT_LT(testing::msSince(start), kEarlyDrainLimitMs - 500);
        EXPECT_TRUE(request.done());
        EXPECT_GE(written, kEarlyDrainBytes);
    }
}

// A body's budget (its length plus 2 s) is for the whole body, not for each piece of it.
TEST(HandleRequest, ABodyThatTricklesInIsDroppedAfterItsBudget) {
    RunningRequest request;
    ASSERT_TRUE(
        testing::writeAll(request.client(), "POST /echo HTTP/1.0\r\nContent-Length: 8\r\n\r\n"));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8 && !request.done(); ++i) {
        usleep(600000);
        testing::writeAll(request.client(), "x", 100);
    }
    request.waitDone(1000);
    long long ms = testing::msSince(start);
    EXPECT_TRUE(request.done());
    EXPECT_LT(ms, 8 * 600);  // before the last byte
    EXPECT_EQ(testing::readToEnd(request.client(), 100), "");
}

}  // namespace
}  // namespace aircaster
