#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/folders.h"
#include "core/settings.h"
#include "live/live_source.h"
#include "live/running_sources.h"
#include "platform/fd_io.h"
#include "platform/stream_socket.h"
#include "web/answer_head.h"
#include "web/icy_metadata.h"
#include "web/request_handler.h"
#include "web/stream_endpoint.h"
#include "web/stream_hub.h"
#include "web/url_coding.h"
#include "web/web_test_support.h"

namespace aircaster {
namespace {

using testing::BodyThread;
using testing::LogCollector;
using testing::SocketPair;
using testing::TemporaryRoot;

// What a live stream starts with.
const std::string kHead = answerHeadText({AnswerStatus::Ok, kAudioMpegType, {}});

// The body of a whole-file answer, after checking its status and length.
std::string fileBody(const std::string& answer) {
    auto parsed = testing::parseAnswer(answer);
    EXPECT_EQ(parsed.status, "HTTP/1.0 200 OK");
    EXPECT_EQ(parsed.header("Content-Type"), "audio/mpeg");
    EXPECT_EQ(parsed.header("Content-Length"), std::to_string(parsed.body.size()));
    return parsed.body;
}

// A connection thread running one request of the real routes over a socket pair.
class Connection {
public:
    // With a stream loop, a live stream is handed to it; `hub` must be running.
    explicit Connection(const std::string& request, int bufferBytes = 0, StreamHub* hub = nullptr)
        : hub_(hub) {
        if (bufferBytes > 0) {
            testing::setSendBuffer(pair_.a.get(), bufferBytes);
            testing::setReceiveBuffer(pair_.b.get(), bufferBytes);
        }
        thread_ = std::make_unique<BodyThread>([this](const WorkerThread& self) {
            handleRequest(self, pair_.a, serverRoutes(), hub_);
            if (!pair_.a.valid()) {
                handedOver_ = true;
            } else {
                pair_.a.reset();
            }
            done_ = true;
        });
        thread_->start(0);
        testing::writeAll(pair_.b.get(), request);
    }
    ~Connection() { thread_->stop(5000); }
    int client() { return pair_.b.get(); }
    void closeClient() { pair_.b.reset(); }
    // The request and, for a handed-over stream, the stream ended.
    bool done() const { return done_ && (!handedOver_ || hub_->streamCount() == 0); }
    bool waitDone(int limitMs) {
        testing::waitUntil([&] { return done(); }, limitMs, 5);
        return done();
    }
    bool handedOver() const { return handedOver_; }
    // Stops the connection and, for a handed-over stream, the whole loop.
    void stop() {
        thread_->stop(5000);
        if (hub_ != nullptr) hub_->stop(5000);
    }
    // Reads what has arrived within limitMs, at most `count` bytes.
    std::string read(size_t count, int limitMs) {
        std::string out;
        auto start = std::chrono::steady_clock::now();
        char buffer[8192];
        while (out.size() < count && testing::msSince(start) < limitMs) {
            if (waitReadable(client(), 10) != FdResult::Done) continue;
            long n = receiveSome(client(), buffer, std::min(sizeof buffer, count - out.size()));
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

private:
    SocketPair pair_;
    StreamHub* hub_;
    std::atomic<bool> done_{false};
    std::atomic<bool> handedOver_{false};
    std::unique_ptr<BodyThread> thread_;
};

std::string get(const std::string& query) {
    return "GET /aircaster.mp3" + query + " HTTP/1.0\r\n\r\n";
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

class StreamEndpoint : public ::testing::Test {
protected:
    TemporaryRoot root;
    LogCollector log;
};

TEST_F(StreamEndpoint, SendsTheRecordingFromLowOrHighByRequestedBitrate) {
    writeFile(sharedSubfolder("Low") + "/Talk.mp3", "low talk bytes");
    writeFile(sharedSubfolder("High") + "/Talk.mp3", "high talk bytes");
    struct Case {
        std::string query;
        int broadBand;
        std::string body;
    };
    const Case cases[] = {
        {"?src=fTalk&kbps=24", 56, "low talk bytes"},
        {"?src=fTalk&kbps=55", 56, "low talk bytes"},
        {"?src=fTalk&kbps=56", 56, "high talk bytes"},
        {"?src=fTalk", 56, "high talk bytes"},  // no kbps: 64
        {"?src=fTalk&kbps=", 56, "high talk bytes"},
        {"?src=fTalk&kbps=abc", 56, "low talk bytes"},  // 0
        {"?src=fTalk", 96, "low talk bytes"},
        {"?src=fTalk&kbps=96", 96, "high talk bytes"},
    };
    for (const auto& c : cases) {
        writeInt("Settings", "BroadBandKBPS", c.broadBand);
        Connection connection(get(c.query));
        EXPECT_EQ(fileBody(testing::readToEnd(connection.client())), c.body) << c.query;
        connection.closeClient();
        EXPECT_TRUE(connection.waitDone(2000));
    }
    EXPECT_TRUE(log.waitFor("Serving file: Talk"));
    for (const auto& line : log.lines()) EXPECT_EQ(line, "Serving file: Talk");
}

TEST_F(StreamEndpoint, RecordingNamesOfAnyCharactersRoundTrip) {
    const std::string names[] = {"Tom & Jerry", "100% live+loud", "\xc3\xa9t\xc3\xa9 \xe2\x98\x83",
                                 "a=b;c@d:e,f$g", "#1 ?"};
    for (const auto& name : names) {
        std::string data = "data of " + name + std::string(5000, 'z');
        writeFile(sharedSubfolder("High") + "/" + name + ".mp3", data);
        std::string query = "?src=";
        urlEncode("f" + name, query);
        Connection connection(get(query));
        EXPECT_EQ(fileBody(testing::readToEnd(connection.client())), data) << name;
        EXPECT_TRUE(log.waitFor("Serving file: " + name)) << name;
    }
}

TEST_F(StreamEndpoint, RefusesNamesWithSeparatorsMissingFilesAndLinks) {
    writeFile(sharedSubfolder("High") + "/x.mp3", "x");
    writeFile(sharedDataFolder() + "/secret.mp3", "secret");
    ASSERT_EQ(symlink((sharedDataFolder() + "/secret.mp3").c_str(),
                      (sharedSubfolder("High") + "/linked.mp3").c_str()),
              0);
    mkfifo((sharedSubfolder("High") + "/pipe.mp3").c_str(), 0644);
    mkdir((sharedSubfolder("High") + "/folder.mp3").c_str(), 0755);
    // A title so long that its copy's path is cut at 259 characters names no copy, even when
    // a file has the cut name. The request line keeps 259 characters: "GET /aircaster.mp3?src=f"
    // and 235 of the title.
    const std::string longTitle(235, 'x');
    writeFile(joinPath(sharedSubfolder("High"), longTitle + ".mp3"), "cut");
    struct Case {
        std::string query;
        std::string logged;
    };
    const Case cases[] = {
        {"?src=f..%2Fsecret", "!Invalid file request ../secret"},
        {"?src=f..%5Csecret", "!Invalid file request ..\\secret"},
        {"?src=fa/b", "!Invalid file request a/b"},
        {"?src=fmissing", "!Invalid file request missing"},
        {"?src=f", "!Invalid file request "},
        {"?src=fx%00/../../secret", "!Invalid file request x"},  // cut at NUL: "x" is opened
        {"?src=flinked", "!Invalid file request linked"},        // a link is not followed
        {"?src=fpipe", "!Invalid file request pipe"},            // nor a FIFO opened
        {"?src=ffolder", "!Invalid file request folder"},
        {"?src=f" + std::string(300, 'x'), "!Invalid file request " + longTitle},
    };
    for (const auto& c : cases) {
        Connection connection(get(c.query));
        std::string answer = testing::readToEnd(connection.client());
        if (c.query.find("%00") != std::string::npos) {
            EXPECT_EQ(fileBody(answer), "x");
        } else {
            // The request handler's own answer for a path that names nothing.
            EXPECT_EQ(answer, kStatusNotFound) << c.query;
            EXPECT_TRUE(log.waitFor(c.logged)) << c.query;
        }
    }
}

TEST_F(StreamEndpoint, LiveRequestWithoutRunningSourcesOrBadNumber) {
    writeText("Live", "Name2", "Morning Show");
    Joined<LiveSource> source;
    LiveSources sources{};
    sources[0] = &source;
    struct Case {
        std::string query;
        bool running;
        std::string started;
    };
    const Case cases[] = {
        {"?src=1", false, "Streaming Aircaster Live 1 (64 kpbs)"},
        {"?src=2&kbps=24", false, "Streaming Morning Show (24 kpbs)"},
        {"?src=9", true, "Streaming Aircaster Live 9 (64 kpbs)"},
        {"?src=0", true, "Streaming Aircaster Live 0 (64 kpbs)"},
        {"?src=x", true, "Streaming Aircaster Live 0 (64 kpbs)"},
        {"?src=-1", true, "Streaming Aircaster Live -1 (64 kpbs)"},
        {"?src=2", true, "Streaming Morning Show (64 kpbs)"},  // not among the running sources
    };
    for (const auto& c : cases) {
        setRunningSources(c.running ? &sources : nullptr);
        Connection connection(get(c.query));
        EXPECT_EQ(testing::readToEnd(connection.client()), kHead) << c.query;
        auto lines = log.lines();
        ASSERT_GE(lines.size(), 2u) << c.query;
        EXPECT_EQ(lines[lines.size() - 2], c.started);
        EXPECT_EQ(lines.back(), "Error with streaming request");
    }
    setRunningSources(nullptr);
}

// A chunk made of its own number, so that a torn or repeated chunk shows.
std::string chunkOf(uint32_t number, size_t size = ChunkRing::kChunkBytes) {
    std::string chunk(size, '\0');
    for (size_t i = 0; i + 4 <= size; i += 4) std::memcpy(&chunk[i], &number, 4);
    return chunk;
}

void publish(ChunkRing& ring, uint32_t number, size_t size = ChunkRing::kChunkBytes) {
    std::string chunk = chunkOf(number, size);
    ring.putChunk(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(chunk.data()), size));
}

// Each live case runs through the stream loop, with a send interval of 0 and of 1000 ms.
class LiveStream : public StreamEndpoint, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        writeInt(setting::kStreamSendIntervalMs, GetParam());
        hubStorage = makeWorker<StreamHub>();
        hubStorage->startStreams();
        hub = hubStorage.get();
        source.lowEncoder().startEncoder(24);  // no encoder installed: only the bitrate is set
        source.highEncoder().startEncoder(56);
        sources[0] = &source;
        setRunningSources(&sources);
    }
    void TearDown() override {
        hubStorage.reset();
        setRunningSources(nullptr);
    }
    Joined<LiveSource> source;
    LiveSources sources{};
    std::unique_ptr<StreamHub> hubStorage;
    StreamHub* hub = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Intervals, LiveStream, ::testing::Values(0, 1000), [](const auto& info) {
    return "LoopEvery" + std::to_string(info.param) + "ms";
});

TEST_P(LiveStream, NewListenerGetsTheLast32ChunksAtOnceThenEachNewOne) {
    ChunkRing& ring = source.highEncoder().ring();
    for (uint32_t i = 0; i < 40; ++i) publish(ring, i, 100);
    Connection connection(get(""), 0, hub);
    EXPECT_EQ(connection.read(kHead.size(), 2000), kHead);
    // The backlog follows the head at once, whatever the interval; the bound leaves room for
    // a loaded machine, where a woken thread may wait its turn. Sending the 32 chunks paced
    // would take seconds; a wait for the next send of the 1000 ms loop half a second on
    // average.
    auto handedOver = std::chrono::steady_clock::now();
    std::string backlog;
    for (uint32_t i = 8; i < 40; ++i) backlog += chunkOf(i, 100);
    EXPECT_EQ(connection.read(backlog.size(), 2000), backlog);
    EXPECT_LT(testing::msSince(handedOver), 500);
    EXPECT_EQ(connection.read(1, 100), "");  // caught up: nothing more

    if (GetParam() == 0) {
        // Each new chunk follows its publish at once; the bounds leave room for a loaded
        // two-core machine, where a woken thread may wait its turn.
        std::vector<long> delays;
        for (uint32_t i = 40; i < 45; ++i) {
            auto start = std::chrono::steady_clock::now();
            publish(ring, i, 700);
            EXPECT_EQ(connection.read(700, 1000), chunkOf(i, 700));
            delays.push_back(testing::msSince(start));
        }
        std::sort(delays.begin(), delays.end());
        EXPECT_LT(delays[2], 50);
        EXPECT_LT(delays.back(), 500);
    } else {
        // The loop sends every 1000 ms: a chunk waits for the next send, and the chunks
        // published meanwhile go out with it.
        publish(ring, 40, 700);
        EXPECT_EQ(connection.read(700, 2000), chunkOf(40, 700));
        auto sentAt = std::chrono::steady_clock::now();  // just after a send
        std::string expected;
        for (uint32_t i = 41; i < 44; ++i) {
            publish(ring, i, 700);
            expected += chunkOf(i, 700);
            testing::pace(100);
        }
        EXPECT_EQ(connection.read(1, 400), "");
        EXPECT_EQ(connection.read(700, 2000), chunkOf(41, 700));
        long waited = testing::msSince(sentAt);
        EXPECT_GE(waited, 800);
        EXPECT_LT(waited, 1500);
        EXPECT_EQ(connection.read(1400, 50), expected.substr(700));  // in the same send
    }
    EXPECT_TRUE(log.waitFor("Streaming Aircaster Live 1 (64 kpbs)"));
    auto start = std::chrono::steady_clock::now();
    connection.stop();
    EXPECT_LT(testing::msSince(start), 500);
    EXPECT_TRUE(connection.done());
    EXPECT_TRUE(log.waitFor("Streaming Aircaster Live 1 stopped"));
}

TEST_P(LiveStream, ChoosesLowOrHighRingByRequestedBitrate) {
    publish(source.lowEncoder().ring(), 1, 10);
    publish(source.highEncoder().ring(), 2, 10);
    const std::pair<std::string, uint32_t> cases[] = {
        {"?kbps=24", 1}, {"?kbps=55", 1}, {"?kbps=56", 2}, {"", 2}, {"?src=1&kbps=0", 1}};
    for (const auto& [query, number] : cases) {
        Connection connection(get(query), 0, hub);
        EXPECT_EQ(connection.read(kHead.size() + 10, 1000), kHead + chunkOf(number, 10)) << query;
    }
}

TEST_P(LiveStream, HeadGetsTheHeadAloneAndRangeIsIgnored) {
    publish(source.highEncoder().ring(), 2, 10);
    {
        Connection head("HEAD /aircaster.mp3 HTTP/1.0\r\n\r\n", 0, hub);
        EXPECT_EQ(testing::readToEnd(head.client()), kHead);
        EXPECT_TRUE(log.waitFor("Streaming Aircaster Live 1 (64 kpbs)"));
        EXPECT_TRUE(log.waitFor("Streaming Aircaster Live 1 stopped"));
    }
    // Players send "Range: bytes=0-" to live streams too; they get the stream.
    Connection ranged("GET /aircaster.mp3 HTTP/1.0\r\nRange: bytes=0-\r\n\r\n", 0, hub);
    EXPECT_EQ(ranged.read(kHead.size() + 10, 1000), kHead + chunkOf(2, 10));
}

TEST_P(LiveStream, MetadataOnlyForListenersWhoAskEveryIntervalOfSound) {
    writeText("Live", "Name1", "Night; 'Desk'");
    ChunkRing& ring = source.highEncoder().ring();
    Connection connection("GET /aircaster.mp3 HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n", 0, hub);
    const std::string head =
        answerHeadText({AnswerStatus::Ok, kAudioMpegType,
                        "icy-name: Night Desk\r\nicy-br: 56\r\nicy-metaint: 16000\r\n"});
    EXPECT_EQ(connection.read(head.size(), 2000), head);
    // 20 chunks of 2048 bytes: blocks after 16000 and 32000 bytes of sound.
    std::string sound;
    for (uint32_t i = 0; i < 20; ++i) {
        publish(ring, i);
        sound += chunkOf(i);
    }
    const std::string first = icyMetadataBlock("Night Desk");
    std::string expected = sound.substr(0, 16000) + first + sound.substr(16000, 16000) +
                           std::string(1, '\0') + sound.substr(32000);
    EXPECT_EQ(connection.read(expected.size(), 3000), expected);
    // A new title reaches the listener at a later block, within a second of being set.
    writeText("Live", "Title1", icyTitle("Song ; 2"));
    std::string more;
    std::string received;
    const std::string changed = icyMetadataBlock("Song  2");
    uint32_t next = 20;
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            publish(ring, next++);
            received += connection.read(ChunkRing::kChunkBytes + 64, 50);
            return received.find(changed) != std::string::npos;
        },
        10000));
    connection.stop();
    EXPECT_TRUE(log.waitFor("Streaming Night; 'Desk' stopped"));
}

TEST_P(LiveStream, ListenerThatGoesAwayEndsTheStream) {
    Connection connection(get(""), 0, hub);
    EXPECT_EQ(connection.read(kHead.size(), 1000), kHead);
    connection.closeClient();
    // The loop sees the hang-up while no chunk arrives.
    EXPECT_TRUE(connection.waitDone(1000));
    EXPECT_TRUE(log.waitFor("Streaming Aircaster Live 1 stopped"));
}

TEST_P(LiveStream, SlowListenerIsLappedAndNeverGetsATornChunk) {
    ChunkRing& ring = source.highEncoder().ring();
    Connection connection(get(""), 4096, hub);
    EXPECT_EQ(connection.read(kHead.size(), 1000), kHead);
    // The listener reads nothing while the encoder writes four laps.
    for (uint32_t i = 0; i < 256; ++i) {
        publish(ring, i);
        if (i % 16 == 0) testing::pace(2);
    }
    std::string received = connection.read(400 * ChunkRing::kChunkBytes, 1500);
    ASSERT_EQ(received.size() % ChunkRing::kChunkBytes, 0u);
    ASSERT_GT(received.size(), 0u);
    int64_t last = -1;
    bool jumped = false;
    for (size_t at = 0; at < received.size(); at += ChunkRing::kChunkBytes) {
        uint32_t number;
        std::memcpy(&number, &received[at], 4);
        EXPECT_EQ(received.substr(at, ChunkRing::kChunkBytes), chunkOf(number)) << "torn at " << at;
        EXPECT_GT(static_cast<int64_t>(number), last);
        jumped = jumped || static_cast<int64_t>(number) > last + 1;
        last = number;
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(last, 255);
}

}  // namespace
}  // namespace aircaster
