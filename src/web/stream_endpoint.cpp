#include "web/stream_endpoint.h"

#include <sched.h>

#include <array>
#include <string>

#include "core/activity_log.h"
#include "core/folders.h"
#include "core/open_with_retry.h"
#include "core/settings.h"
#include "core/worker_thread.h"
#include "live/chunk_ring.h"
#include "live/live_encoder.h"
#include "live/live_source.h"
#include "live/running_sources.h"
#include "platform/unique_fd.h"
#include "web/request_context.h"
#include "web/socket_io.h"
#include "web/stream_hub.h"

namespace aircaster {

namespace {

void serveFile(RequestContext& context, std::string_view name, int kbps) {
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        logJoined("Invalid file request ", name, true);
        return;
    }
    int broadBand = readInt(setting::kBroadBandKbps);
    std::string folder = sharedSubfolder(kbps < broadBand ? "Low" : "High");
    std::string path = joinPath(folder, std::string(name) + ".mp3");
    SharedFile file =
        openWithRetry(path, kAccessRead, kShareRead, FileCreation::OpenExisting, kFileOpenLimitMs);
    if (!file.valid()) {
        logJoined("Invalid file request ", name, true);
        return;
    }
    logJoined("Serving file: ", name, false);
    std::array<uint8_t, kFileReadBytes> piece;
    for (;;) {
        long got = file.read(piece);
        if (got <= 0) break;
        std::span<const uint8_t> data(piece.data(), static_cast<size_t>(got));
        if (sendAll(context.connection, context.socket.get(), data, kStreamSendBudgetMs) !=
            IoResult::Done) {
            break;
        }
        sched_yield();
    }
}

void serveLive(RequestContext& context, int source, int kbps) {
    std::string title = liveSourceName(source);
    logFormatted("Streaming %s (%d kpbs)", title.c_str(), kbps);
    const LiveSources* sources = runningSources();
    if (sources == nullptr || source < 1 || source > kLiveSourceCount ||
        (*sources)[source - 1] == nullptr) {
        logMessage("Error with streaming request", false);
        return;
    }
    const LiveSource& live = *(*sources)[source - 1];
    const LiveEncoder& encoder =
        kbps < live.highEncoder().bitrate() ? live.lowEncoder() : live.highEncoder();
    const ChunkRing& ring = encoder.ring();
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

void serveStream(RequestContext& context) {
    sendText(context.connection, context.socket.get(), kAudioContentType);
    std::string_view kbpsText = context.parameters.getParam("kbps", "");
    int kbps = kbpsText.empty() ? kDefaultRequestKbps : parseDecimal(kbpsText);
    std::string_view src = context.parameters.getParam("src", "1");
    if (!src.empty() && src[0] == 'f') {
        serveFile(context, src.substr(1), kbps);
    } else {
        serveLive(context, parseDecimal(src), kbps);
    }
}

}  // namespace aircaster
