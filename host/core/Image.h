// Pictures of the reference host: decks' pictures in, frames out.
#pragma once

#include <string>
#include <vector>

namespace mixhost {

// RGBA, 8 bits a channel, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    bool empty() const { return width <= 0 || height <= 0; }
    unsigned char* pixel(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const unsigned char* pixel(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Decodes a picture file of any format FFmpeg's libraries read (PNG, JPEG,
// WebP, TIFF, BMP, ...; any channel count, expanded to RGBA); for a clip, its
// first frame.
bool loadImage(const std::string& path, Image& image, std::string& error);
// Writes the picture as an 8-bit RGBA PNG; false and a message when any
// byte did not reach the file.
bool writePng(const std::string& path, const Image& image, std::string& error);
// Writes the picture as an 8-bit RGB PNG, dropping alpha: smaller files for
// pictures that are opaque anyway.
bool writeOpaquePng(const std::string& path, const Image& image, std::string& error);

} // namespace mixhost
