/*
 * Decodes pictures embedded as program resources into Qt images, pixmaps and an icon, with a null
 * picture for a resource that is empty or cannot be decoded.
 */
#include "ui/pictures.h"

#include "resources/resource.h"

namespace aircaster {

namespace {

QImage decode(int type, int id, const char* format) {
    const auto data = findResource(type, id);
    QImage image;
    if (!data.empty()) {
        image.loadFromData(data.data(), static_cast<int>(data.size()), format);
    }
    return image;
}

}  // namespace

const QImage& bannerImage() {
    // Decoded at the first call only; later calls return a reference to the same image.
    static const QImage banner = decode(kJpegResourceType, kAboutArtId, "JPG");
    return banner;
}

QPixmap pngResource(int id) {
    return QPixmap::fromImage(decode(kPngResourceType, id, "PNG"));
}

QIcon programIcon() {
    QIcon icon;
    icon.addPixmap(pngResource(kIcon32Id));
    icon.addPixmap(pngResource(kIcon16Id));
    return icon;
}

}  // namespace aircaster
