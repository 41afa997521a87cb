/*
 * Converts between an Image, which owns its pixels, and PixelRows, a borrowed view in either row
 * order, and forces alpha to opaque.
 */
#include "core/Image.h"

#include <algorithm>

namespace mixhost {

// The view points into the image's own vector, so it dangles once the image is resized or
// destroyed.
PixelRows rowsOf(const Image& image) {
    return PixelRows{image.rgba.data(), image.width, image.height, false, false};
}

Image imageOf(const PixelRows& rows) {
    Image image;
    image.width = rows.width;
    image.height = rows.height;
    image.rgba.resize(rows.rowBytes() * static_cast<size_t>(rows.height));
    // row(y) resolves bottom-up storage, so the copy comes out top row first either way.
    for (int y = 0; y < rows.height; ++y)
        std::copy_n(rows.row(y), rows.rowBytes(), image.rgba.begin() + y * rows.rowBytes());
    return image;
}

void makeOpaque(Image& image) {
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
}

} // namespace mixhost
