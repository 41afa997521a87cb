// Pictures of the reference host in memory: decks' pictures in, frames
// out, and the rows a frame is read back in.
#pragma once

#include <cstddef>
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

// Packed RGBA rows as they lie in memory: top row first (an Image), or
// bottom row first (a frame as OpenGL reads it back). row() is the one place
// that says which stored row is a picture's row y.
struct PixelRows {
    const unsigned char* rgba = nullptr; // 4 bytes a pixel, rows packed
    int width = 0;
    int height = 0;
    bool bottomUp = false; // the first row is the picture's bottom row
    // The colour is already multiplied by alpha (drawn with blending over
    // transparent black); an RGBA file gets it divided back out, since PNG
    // keeps colour and alpha apart.
    bool premultiplied = false;

    size_t rowBytes() const { return static_cast<size_t>(width) * 4; }
    // Row y of the picture, counted from its top.
    const unsigned char* row(int y) const {
        return rgba + static_cast<size_t>(bottomUp ? height - 1 - y : y) * rowBytes();
    }
    // Bytes from one picture row to the next one down: negative when the
    // rows lie bottom-up.
    std::ptrdiff_t rowStep() const {
        return bottomUp ? -static_cast<std::ptrdiff_t>(rowBytes())
                        : static_cast<std::ptrdiff_t>(rowBytes());
    }
};

// The rows of a picture, top row first.
PixelRows rowsOf(const Image& image);
// The picture the rows show, top row first.
Image imageOf(const PixelRows& rows);
// Sets every pixel's alpha to 255: what a picture looks like once it is
// shown over black, for pictures drawn over transparent black with
// blending, whose colour already is that.
void makeOpaque(Image& image);

} // namespace mixhost
