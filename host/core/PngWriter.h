// Writing pictures out fast: a PNG encoder (libspng, low compression level,
// the "up" filter) that flips rows and drops alpha in its row loop, into
// files that are never left half-written under their name (AtomicFile.h).
#pragma once

#include <string>
#include <vector>

#include "AtomicFile.h"

namespace mixhost {

// What the pixels handed to a PngEncoder look like.
struct PixelRows {
    const unsigned char* rgba = nullptr; // 4 bytes a pixel, rows packed
    int width = 0;
    int height = 0;
    bool bottomUp = false; // the first row is the picture's bottom row
    // The colour is already multiplied by alpha (drawn with blending over
    // transparent black); an RGBA file gets it divided back out, since PNG
    // keeps colour and alpha apart.
    bool premultiplied = false;
};

class PngEncoder {
public:
    // 1 is the fastest deflate level that still compresses.
    explicit PngEncoder(int level = 1) : level_(level) {}
    // Writes 8-bit RGBA when `alpha`, else 8-bit RGB with alpha dropped.
    bool write(const std::string& path, const PixelRows& pixels, bool alpha, std::string& error);

private:
    int level_;
    std::vector<unsigned char> row_;
};

} // namespace mixhost
