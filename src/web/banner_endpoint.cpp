/*
 * Picks between a configured picture file and a built-in one, and sends either through the same
 * file answer, so both get the same treatment.
 */
#include "web/banner_endpoint.h"

#include "core/settings.h"
#include "resources/resource.h"
#include "web/file_answer.h"

namespace aircaster {

std::string publisherHomePage() {
    return readText(setting::kPublisherHomePage);
}

namespace {

// A picture from a file (an empty one when it cannot be opened), or a built-in one.
void servePicture(RequestContext& context, const std::string* path, int builtInId) {
    if (path != nullptr) {
        std::optional<ServedFile> file = openServedFile(*path);
        // A file that cannot be opened gives an empty picture, not the built-in one.
        FileBody body = file ? std::move(file->body) : memoryBody({});
        sendFileAnswer(context, kJpegType, body, kBannerSendBudgetMs);
        return;
    }
    sendFileAnswer(context, kJpegType, memoryBody(findResource(kJpegResourceType, builtInId)),
                   kBannerSendBudgetMs);
}

}  // namespace

void serveBanner(RequestContext& context) {
    const std::string path = readText(setting::kCustomAsxBannerPath);
    // The flag alone decides: switched on with an empty path, it gives an empty picture.
    servePicture(context, readBool(setting::kCustomAsxBanner) ? &path : nullptr, kAsxBannerId);
}

void serveCover(RequestContext& context) {
    const std::string path = readText(setting::kCoverImage);
    // Here an empty path selects the built-in picture.
    servePicture(context, path.empty() ? nullptr : &path, kCoverId);
}

}  // namespace aircaster
