#include "web/banner_endpoint.h"

#include "core/settings.h"
#include "resources/resource.h"
#include "web/file_answer.h"

namespace aircaster {

std::string publisherHomePage() {
    return readText(setting::kPublisherHomePage);
}

void serveBanner(RequestContext& context) {
    if (readBool(setting::kCustomAsxBanner)) {
        std::optional<ServedFile> file = openServedFile(readText(setting::kCustomAsxBannerPath));
        // A file that cannot be opened gives an empty picture.
        FileBody body = file ? std::move(file->body) : memoryBody({});
        sendFileAnswer(context, kJpegType, body, kBannerSendBudgetMs);
        return;
    }
    sendFileAnswer(context, kJpegType, memoryBody(findResource(kJpegResourceType, kAsxBannerId)),
                   kBannerSendBudgetMs);
}

}  // namespace aircaster
