// Writing pictures out fast: a PNG encoder (libspng, low compression level,
// the "up" filter) that flips rows and drops alpha in its row loop, into
// files that are never left half-written under their name (OutputFile.h).
#pragma once

#include <string>
#include <vector>

#include "core/Image.h"
#include "base/OutputFile.h"

namespace mixhost {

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
