#include "encode/PictureFiles.h"

#include "decode/DeckSource.h"
#include "encode/PngWriter.h"

// stb's decoder and writer are compiled once here for the programs built on
// the host core (tests writing damaged pictures, the writer the render
// benchmark compares with); the host itself reads and writes through
// DeckSource and PngEncoder.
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
    DeckSource source;
    source.setOpaque(false);
    if (!source.open(path, 0, 0, Fit::Stretch, error))
        return false;
    image = source.picture();
    return true;
}

bool writePng(const std::string& path, const Image& image, std::string& error) {
    PngEncoder encoder;
    return encoder.write(path, rowsOf(image), true, error);
}

bool writeOpaquePng(const std::string& path, const Image& image, std::string& error) {
    PngEncoder encoder;
    return encoder.write(path, rowsOf(image), false, error);
}

} // namespace mixhost
