/*
 * Decodes picture files to RGBA and encodes PNGs through stb, whose implementations are compiled
 * into this source. Failures come back as false with a message naming the path. Loading fills the
 * image only once decoding has succeeded, so a failed load leaves the caller's picture as it was.
 */
#include "Image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mixhost {

bool loadImage(const std::string& path, Image& image, std::string& error) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // A file that cannot be opened is named in the system's words.
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
    } else {
        error = "cannot read picture '" + path + "': " + std::strerror(errno);
        return false;
    }
    // The flip setting is global to stb, so it is set before each decode to get the top row first.
    stbi_set_flip_vertically_on_load(0);
    // The 4 asks for RGBA whatever the file holds; `channels` receives the file's own count, which
    // nothing here uses.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        error = "cannot read picture '" + path + "': " + (reason != nullptr ? reason : "unknown");
        return false;
    }
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}

bool writePng(const std::string& path, const Image& image, std::string& error) {
    if (image.empty() || stbi_write_png(path.c_str(), image.width, image.height, 4,
                                        image.rgba.data(), image.width * 4) == 0) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool writeOpaquePng(const std::string& path, const Image& image, std::string& error) {
    // Negative sizes count as 0, because converted to size_t they would ask for an enormous
    // buffer.
    std::vector<unsigned char> rgb(static_cast<size_t>(image.width > 0 ? image.width : 0) *
                                   (image.height > 0 ? image.height : 0) * 3);
    // Pixel 2, for example, moves from bytes 8..10 of the RGBA data to bytes 6..8. Bounding the
    // loop by rgb.size() makes it run zero times for an empty picture.
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3)
        std::memcpy(&rgb[j], &image.rgba[i], 3);
    if (image.empty() || stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(),
                                        image.width * 3) == 0) {
        error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

} // namespace mixhost
