#pragma once
// The program's embedded pictures as Qt images.
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace aircaster {

// The banner of the splash window and the About box; a null image when it cannot be read.
const QImage& bannerImage();
// The program's icon, 32 x 32 and 16 x 16.
QIcon programIcon();
// A picture of type PNG by id; null when missing.
QPixmap pngResource(int id);

}  // namespace aircaster
