// Drawing into pictures on the CPU: rectangles, triangles, text and
// resizing. Used for the built-in test cards and the contact sheet.
#pragma once

#include <string>

#include "core/Image.h"

namespace mixhost {

struct Rgba {
    unsigned char r;
    unsigned char g;
    unsigned char b;
    unsigned char a;
};

Image solidImage(int width, int height, Rgba colour);
void setPixel(Image& image, int x, int y, Rgba colour);
// Fills the pixels whose centres lie in [x0, x1) x [y0, y1), clipped.
void fillRect(Image& image, float x0, float y0, float x1, float y1, Rgba colour);
void fillTriangle(Image& image, const float (&xs)[3], const float (&ys)[3], Rgba colour);

// Text in the stb "easy font" (ASCII, about 6 x 7 units a glyph), scaled by
// `scale`, with (x, y) the top left of its bounding box.
struct TextSize {
    float width;
    float height;
};
TextSize measureText(const std::string& text, float scale);
void drawText(Image& image, float x, float y, const std::string& text, float scale, Rgba colour);
// The same with a dark outline, readable on any background.
void drawOutlinedText(Image& image, float x, float y, const std::string& text, float scale,
                      Rgba colour, Rgba outline);

// Area-averaged resize (nearest pixel when enlarging).
Image resize(const Image& source, int width, int height);
// Copies `source` into `target` with its top left at (x, y), clipped.
void blit(Image& target, const Image& source, int x, int y);

} // namespace mixhost
