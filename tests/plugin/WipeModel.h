// A CPU model of the column-wipe fragment program, to compare what the
// plug-in draws with what it should draw, pixel by pixel.
#pragma once

#include <string>
#include <vector>

#include "core/Image.h"

namespace wipemodel {

// A noise picture given by texture rows: row 0 is the row that t = 0 reads.
// The plug-in's loader flips pictures, so on file the last row comes first.
struct Noise {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> red; // row-major, width * height

    // Red from 0 to 1, bilinear with repeat wrapping, as OpenGL samples the
    // picture's full-size level.
    float sample(float s, float t) const;
    // The picture as the file holds it (RGBA, top row first).
    mixhost::Image picture() const;
};

// Columns of the given red values, as equal bands across x, the same in
// every row.
Noise bands(int width, int height, const std::vector<unsigned char>& values);
// Rows 0 .. height/2 - 1 hold the bands `low`, the others the bands `high`.
Noise twoRowBands(int width, int height, const std::vector<unsigned char>& low,
                  const std::vector<unsigned char>& high);

struct Rect {
    float x, y, width, height;
};

// What one frame should show: the quad in output pixels (y down, uv (0, 0)
// at its x, y corner), the pictures of the deck being left and entered, the
// uniform values.
struct Frame {
    Rect quad;
    const mixhost::Image* from;
    const mixhost::Image* to;
    const Noise* noise; // null: the noise reads black
    float seed;
    float progress;
    float levelFrom;
    float levelTo;
};

struct Rgba {
    float r, g, b, a; // 0 .. 255
};

// The expected colour of output pixel (px, py). False when the pixel lies so
// close to a quad edge, a noise band edge or the wipe's boundary that
// rounding may decide it either way.
bool expectedPixel(const Frame& frame, int px, int py, Rgba& colour);

struct Comparison {
    int compared = 0;
    int skipped = 0;
    int mismatched = 0;
    std::string report; // the first few mismatches
};

// Compares every pixel of `output` with the model, `tolerance` in 0 .. 255
// per channel.
Comparison compare(const Frame& frame, const mixhost::Image& output, float tolerance);

} // namespace wipemodel
