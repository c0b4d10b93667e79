#include "web/banner_endpoint.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "core/open_with_retry.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "web/request_context.h"
#include "web/socket_io.h"

namespace aircaster {

namespace {

// The custom file is read and sent in pieces of this size, each with the full budget, so a
// large file needs no buffer of its size.
constexpr size_t kBannerPieceBytes = 64 * 1024;

void sendCustomBanner(RequestContext& context) {
    std::string path = readText(setting::kCustomAsxBannerPath);
    SharedFile file = openWithRetry(path, kAccessRead, kShareRead, FileCreation::OpenExisting,
                                    kBannerOpenLimitMs);
    if (!file.valid()) return;
    int64_t size = file.size();
    if (size <= 0) return;
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(size, kBannerPieceBytes)));
    int64_t left = size;
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left, piece.size()));
        long got = file.read(std::span<uint8_t>(piece.data(), want));
        if (got <= 0) return;
        if (sendAll(context.connection, context.socket.get(),
                    std::span<const uint8_t>(piece.data(), static_cast<size_t>(got)),
                    kBannerSendBudgetMs) != IoResult::Done) {
            return;
        }
        left -= got;
    }
}

}  // namespace

std::string publisherHomePage() {
    return readText(setting::kPublisherHomePage);
}

void serveBanner(RequestContext& context) {
    if (sendText(context.connection, context.socket.get(), kJpegContentType) != IoResult::Done)
        return;
    if (readBool(setting::kCustomAsxBanner)) {
        sendCustomBanner(context);
        return;
    }
    std::span<const uint8_t> picture = findResource(kJpegResourceType, kAsxBannerId);
    if (!picture.empty()) {
        sendAll(context.connection, context.socket.get(), picture, kBannerSendBudgetMs);
    }
}

}  // namespace aircaster
