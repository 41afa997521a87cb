/*
 * Draws shapes and text into RGBA pictures, and scales and copies such pictures. Text becomes
 * boxes taken from the font's quads, which go through fillRect() and so end, like triangles, in
 * setPixel(), where the clipping to the picture is enforced. Drawing replaces the four bytes of a
 * pixel and does not blend, so later calls cover earlier ones and a translucent colour stores its
 * alpha as it is. resize() and blit() access the pixels directly and keep their own bounds.
 */
#include "picture/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_easy_font.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mixhost {

namespace {

// An axis-aligned box in the font's units, with (x0, y0) the smaller corner once glyphBoxes() has
// filled it.
struct Box {
    float x0;
    float y0;
    float x1;
    float y1;
};

// The glyph quads of `text` at scale 1 with the origin at (0, 0). The easy
// font draws only axis-aligned quads, so each one is a box.
std::vector<Box> glyphBoxes(const std::string& text) {
    // The font call takes a writable, null-terminated string, so the text is copied and given its
    // terminator.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    // About 270 bytes of vertices a character; 16 bytes a vertex.
    std::vector<float> buffer((text.size() + 1) * 400 / sizeof(float));
    const int quads = stb_easy_font_print(0.0f, 0.0f, copy.data(), nullptr, buffer.data(),
                                          static_cast<int>(buffer.size() * sizeof(float)));
    std::vector<Box> boxes;
    boxes.reserve(static_cast<size_t>(quads));
    for (int q = 0; q < quads; ++q) {
        // A quad is four vertices of 16 bytes, that is 16 floats; x and y are the first two of
        // each vertex. The minimum and maximum make the box independent of the order of the
        // corners.
        const float* v = &buffer[static_cast<size_t>(q) * 16];
        Box box = {v[0], v[1], v[0], v[1]};
        for (int i = 1; i < 4; ++i) {
            box.x0 = std::min(box.x0, v[i * 4]);
            box.x1 = std::max(box.x1, v[i * 4]);
            box.y0 = std::min(box.y0, v[i * 4 + 1]);
            box.y1 = std::max(box.y1, v[i * 4 + 1]);
        }
        boxes.push_back(box);
    }
    return boxes;
}

// No boxes, as for empty text, give a box of zeros, so measureText() returns 0 x 0.
Box bounds(const std::vector<Box>& boxes) {
    if (boxes.empty())
        return {0, 0, 0, 0};
    Box all = boxes.front();
    for (const Box& box : boxes) {
        all.x0 = std::min(all.x0, box.x0);
        all.y0 = std::min(all.y0, box.y0);
        all.x1 = std::max(all.x1, box.x1);
        all.y1 = std::max(all.y1, box.y1);
    }
    return all;
}

// First and one-past-last pixel whose centre lies in [from, to).
void pixelSpan(float from, float to, int limit, int& first, int& end) {
    // Pixel i has its centre at i + 0.5, hence the shift before rounding up. From 1.2 to 3.5 gives
    // first 1 and end 3: centres 1.5 and 2.5 are in, 3.5 is not. Two shapes that share an edge
    // therefore neither overlap nor leave a gap. A span outside the picture ends with end <=
    // first, and the callers' loops do nothing.
    first = std::max(0, static_cast<int>(std::ceil(from - 0.5f)));
    end = std::min(limit, static_cast<int>(std::ceil(to - 0.5f)));
}

} // namespace

Image solidImage(int width, int height, Rgba colour) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = colour.r;
        image.rgba[i + 1] = colour.g;
        image.rgba[i + 2] = colour.b;
        image.rgba[i + 3] = colour.a;
    }
    return image;
}

void setPixel(Image& image, int x, int y, Rgba colour) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    unsigned char* p = image.pixel(x, y);
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
}

void fillRect(Image& image, float x0, float y0, float x1, float y1, Rgba colour) {
    int xFirst = 0, xEnd = 0, yFirst = 0, yEnd = 0;
    pixelSpan(x0, x1, image.width, xFirst, xEnd);
    pixelSpan(y0, y1, image.height, yFirst, yEnd);
    for (int y = yFirst; y < yEnd; ++y)
        for (int x = xFirst; x < xEnd; ++x)
            setPixel(image, x, y, colour);
}

// Tests pixel centres in the bounding box against the three edges. `area` is twice the signed
// area, and its sign tells which way round the corners run, so either order works. For (0,0),
// (4,0), (0,4) it is 16; the centre (1.5, 1.5) gives sides 6, 4 and 6 and is filled, while (3.5,
// 3.5) gives -12 on the second edge and is not.
void fillTriangle(Image& image, const float (&xs)[3], const float (&ys)[3], Rgba colour) {
    const float area = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    // Corners on one line enclose nothing, and a zero area would have no sign to compare the sides
    // with.
    if (area == 0.0f)
        return;
    int xFirst = 0, xEnd = 0, yFirst = 0, yEnd = 0;
    pixelSpan(*std::min_element(xs, xs + 3), *std::max_element(xs, xs + 3), image.width, xFirst,
              xEnd);
    pixelSpan(*std::min_element(ys, ys + 3), *std::max_element(ys, ys + 3), image.height, yFirst,
              yEnd);
    for (int y = yFirst; y < yEnd; ++y) {
        for (int x = xFirst; x < xEnd; ++x) {
            const float px = x + 0.5f;
            const float py = y + 0.5f;
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
                const int n = (e + 1) % 3;
                const float side = (xs[n] - xs[e]) * (py - ys[e]) - (ys[n] - ys[e]) * (px - xs[e]);
                // A centre exactly on an edge counts as inside, so two triangles sharing that edge
                // may both paint it; the later colour stays.
                inside = area > 0 ? side >= 0 : side <= 0;
            }
            if (inside)
                setPixel(image, x, y, colour);
        }
    }
}

TextSize measureText(const std::string& text, float scale) {
    const Box all = bounds(glyphBoxes(text));
    // The size is measured from the text's origin, not from the first glyph's edge, so it fits the
    // (x, y) given to drawText(): boxes from 1 to 12 at scale 2 are 24 wide, not 22.
    return {(all.x1 - std::min(all.x0, 0.0f)) * scale, (all.y1 - std::min(all.y0, 0.0f)) * scale};
}

void drawText(Image& image, float x, float y, const std::string& text, float scale, Rgba colour) {
    for (const Box& box : glyphBoxes(text))
        fillRect(image, x + box.x0 * scale, y + box.y0 * scale, x + box.x1 * scale,
                 y + box.y1 * scale, colour);
}

void drawOutlinedText(Image& image, float x, float y, const std::string& text, float scale,
                      Rgba colour, Rgba outline) {
    // The outline is at least one pixel thick, also for small text: scale 0.5 and 1 both give 1,
    // scale 3 gives 2.
    const float d = std::max(1.0f, std::round(scale * 0.5f));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                drawText(image, x + dx * d, y + dy * d, text, scale, outline);
    // The text itself comes last, since the eight shifted copies of the outline overlap its
    // strokes.
    drawText(image, x, y, text, scale, colour);
}

Image resize(const Image& source, int width, int height) {
    Image target;
    target.width = width;
    target.height = height;
    target.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    // Without source pixels to average, the target keeps its size and stays all zero, which is
    // transparent black.
    if (source.empty() || width <= 0 || height <= 0)
        return target;
    for (int y = 0; y < height; ++y) {
        // Target row y averages source rows sy0 up to but not including sy1. Shrinking 5 rows to 2
        // takes rows 0-1 and 2-4, so none is skipped or used twice. Enlarging 2 to 4 would leave
        // some ranges empty, so the maximum with sy0 + 1 keeps one row, and `count` is never 0.
        const int sy0 = static_cast<int>(static_cast<long long>(y) * source.height / height);
        const int sy1 = std::max(
            sy0 + 1, static_cast<int>(static_cast<long long>(y + 1) * source.height / height));
        for (int x = 0; x < width; ++x) {
            const int sx0 = static_cast<int>(static_cast<long long>(x) * source.width / width);
            const int sx1 = std::max(
                sx0 + 1, static_cast<int>(static_cast<long long>(x + 1) * source.width / width));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += source.pixel(sx, sy)[c];
            // Adding half the count rounds to the nearest value: 10 and 11 sum to 21, and (21 + 1)
            // / 2 is 11. Alpha is averaged like the colours and does not weight them.
            const unsigned count = static_cast<unsigned>((sy1 - sy0) * (sx1 - sx0));
            for (int c = 0; c < 4; ++c)
                target.pixel(x, y)[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
        }
    }
    return target;
}

void blit(Image& target, const Image& source, int x, int y) {
    for (int sy = 0; sy < source.height; ++sy) {
        const int ty = y + sy;
        if (ty < 0 || ty >= target.height)
            continue;
        for (int sx = 0; sx < source.width; ++sx) {
            // x and y may be negative: with x = -3 the first source column to land in the target
            // is 3.
            const int tx = x + sx;
            if (tx >= 0 && tx < target.width)
                std::memcpy(target.pixel(tx, ty), source.pixel(sx, sy), 4);
        }
    }
}

} // namespace mixhost
