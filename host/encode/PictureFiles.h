// Picture files: any picture FFmpeg's libraries read, in; PNG out.
#pragma once

#include <string>

#include "core/Image.h"

namespace mixhost {

// Decodes a picture file of any format FFmpeg's libraries read (PNG, JPEG,
// WebP, TIFF, BMP, ...; any channel count, expanded to RGBA, alpha kept),
// turned as it is shown; for a clip, its first frame.
bool loadImage(const std::string& path, Image& image, std::string& error);
// Writes the picture as an 8-bit RGBA PNG; false and a message when any
// byte did not reach the file.
bool writePng(const std::string& path, const Image& image, std::string& error);
// Writes the picture as an 8-bit RGB PNG, dropping alpha: smaller files for
// pictures that are opaque anyway.
bool writeOpaquePng(const std::string& path, const Image& image, std::string& error);

} // namespace mixhost
