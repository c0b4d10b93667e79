#include "web/stream_endpoint.h"

#include <sched.h>

#include <array>
#include <string>

#include "core/activity_log.h"
#include "core/recording_library.h"
#include "core/settings.h"
#include "core/worker_thread.h"
#include "live/chunk_ring.h"
#include "live/live_encoder.h"
#include "live/live_source.h"
#include "live/running_sources.h"
#include "web/answer_head.h"
#include "web/file_answer.h"
#include "web/request_context.h"
#include "web/socket_io.h"
#include "web/stream_hub.h"

namespace aircaster {

namespace {

void serveFile(RequestContext& context, std::string_view name, int kbps) {
    std::optional<ServedFile> file;
    // A backslash is refused as a path separator would be, as links written elsewhere expect.
    std::optional<std::string> path;
    if (name.find('\\') == std::string_view::npos)
        path = readableCopyPath(copyFolderForKbps(kbps), name);
    if (path) file = openServedFile(*path);
    if (!file) {
        logJoined("Invalid file request ", name, true);
        answerNotFound(context);
        return;
    }
    logJoined("Serving file: ", name, false);
    sendFileAnswer(context, kAudioMpegType, file->body, kStreamSendBudgetMs);
}

void serveLive(RequestContext& context, int source, int kbps) {
    std::string title = liveSourceName(source);
    logFormatted("Streaming %s (%d kpbs)", title.c_str(), kbps);
    const LiveSources* sources = runningSources();
    if (sources == nullptr || source < 1 || source > kLiveSourceCount ||
        (*sources)[source - 1] == nullptr) {
        sendOkHead(context, kAudioMpegType);
        logMessage("Error with streaming request", false);
        return;
    }
    const LiveSource& live = *(*sources)[source - 1];
    const LiveEncoder& encoder =
        kbps < live.highEncoder().bitrate() ? live.lowEncoder() : live.highEncoder();
    const ChunkRing& ring = encoder.ring();
    if (sendOkHead(context, kAudioMpegType) != IoResult::Done || !wantsBody(context)) {
        logFormatted("Streaming %s stopped", title.c_str());
        return;
    }
    if (context.streams != nullptr) {
        // The shared loop sends from here on; it logs the end.
        context.streams->addStream(std::move(context.socket), ring, title,
                                   readInt(setting::kStreamSendIntervalMs));
        return;
    }

    // Each chunk is copied out of its slot before it is sent, so a slot the encoder refills
    // meanwhile is never sent half old, half new.
    ChunkRing::Reader reader(ring);
    std::array<uint8_t, ChunkRing::kChunkBytes> chunk;
    for (;;) {
        uint64_t seen = ring.chunkCount();
        int size = reader.next(chunk);
        if (size < 0) {
            ring.waitForChunk(seen, ChunkRing::kMaxWaitMs);
            if (context.connection.shouldStop()) break;
            continue;
        }
        std::span<const uint8_t> data(chunk.data(), static_cast<size_t>(size));
        if (sendAll(context.connection, context.socket.get(), data, kStreamSendBudgetMs) !=
            IoResult::Done) {
            break;
        }
        sched_yield();
    }
    logFormatted("Streaming %s stopped", title.c_str());
}

}  // namespace

int requestKbps(std::string_view text) {
    return text.empty() ? kDefaultRequestKbps : parseDecimal(text);
}

void serveStream(RequestContext& context) {
    int kbps = requestKbps(context.parameters.getParam("kbps", ""));
    std::string_view src = context.parameters.getParam("src", "1");
    if (!src.empty() && src[0] == 'f') {
        serveFile(context, src.substr(1), kbps);
    } else {
        serveLive(context, parseDecimal(src), kbps);
    }
}

}  // namespace aircaster
