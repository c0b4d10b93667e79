#include "web/stream_endpoint.h"

#include <algorithm>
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
#include "web/icy_metadata.h"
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
    sendFileAnswer(context, kAudioMpegType, file->body, kListenerSendBudgetMs);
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
    AnswerHead head{AnswerStatus::Ok, kAudioMpegType, {}};
    if (context.wantsMetadata) {
        head.headers = "icy-name: " + icyTitle(title) +
                       "\r\nicy-br: " + std::to_string(encoder.bitrate()) +
                       "\r\nicy-metaint: " + std::to_string(kIcyMetaInterval) + "\r\n";
    }
    if (sendAnswerHead(context, head) != IoResult::Done || !wantsBody(context)) {
        logFormatted("Streaming %s stopped", title.c_str());
        return;
    }
    // Every live listener is handed to the shared loop, which sends from here on (with the
    // metadata blocks for those who asked), counts the listener and logs the end. A request
    // answered away from the web listener has no loop to go to.
    if (context.streams == nullptr) {
        logFormatted("Streaming %s stopped", title.c_str());
        return;
    }
    context.streams->addStream(std::move(context.socket), ring, title,
                               readInt(setting::kStreamSendIntervalMs),
                               context.wantsMetadata ? source : 0);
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
