/*
 * Works out on the CPU which colour each output pixel of a wipe frame should have, and counts
 * where a rendered picture differs. The noise red at a pixel's column sets how far the wipe has
 * come there, which decides the deck to read and the height to read it at. Pixels too close to an
 * edge to predict are skipped, not guessed. The noise builders make the pictures that the model
 * samples and that can also be turned into file form.
 */
#include "WipeModel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace wipemodel {

namespace {

// Bilinear read of one channel with clamp-to-edge, as the host's deck
// textures are sampled (t = 0 is the picture's top row).
float sampleClamped(const mixhost::Image& image, float s, float t, int channel) {
    // Texel centres lie at half steps, hence the 0.5. With width 4, s = 0.5 gives x = 1.5, an even
    // mix of pixels 1 and 2; s = 0 gives -0.5, where both neighbours clamp to pixel 0.
    const float x = s * image.width - 0.5f;
    const float y = t * image.height - 0.5f;
    // floor matters below zero: -0.5 must become -1. A bare cast would give 0 and so a negative
    // weight fx.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0;
    const float fy = y - y0;
    const auto at = [&](int px, int py) {
        px = std::clamp(px, 0, image.width - 1);
        py = std::clamp(py, 0, image.height - 1);
        return static_cast<float>(image.pixel(px, py)[channel]);
    };
    const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

Rgba sampleClamped(const mixhost::Image& image, float s, float t) {
    return Rgba{sampleClamped(image, s, t, 0), sampleClamped(image, s, t, 1),
                sampleClamped(image, s, t, 2), sampleClamped(image, s, t, 3)};
}

int wrap(int value, int size) {
    // The remainder keeps the sign of the value: -1 % 4 is -1, which becomes 3, the last texel.
    const int r = value % size;
    return r < 0 ? r + size : r;
}

float fract(float value) {
    return value - std::floor(value);
}

} // namespace

float Noise::sample(float s, float t) const {
    const float x = s * width - 0.5f;
    const float y = t * height - 0.5f;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0;
    const float fy = y - y0;
    const auto at = [&](int px, int py) {
        return static_cast<float>(
            red[static_cast<size_t>(wrap(py, height)) * width + wrap(px, width)]);
    };
    const float top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const float bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return (top * (1 - fy) + bottom * fy) / 255.0f;
}

mixhost::Image Noise::picture() const {
    mixhost::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = image.pixel(x, height - 1 - row);
            p[0] = red[static_cast<size_t>(row) * width + x];
            p[1] = 77; // only red is read
            p[2] = 200;
            p[3] = 255;
        }
    }
    return image;
}

Noise twoRowBands(int width, int height, const std::vector<unsigned char>& low,
                  const std::vector<unsigned char>& high) {
    Noise noise;
    noise.width = width;
    noise.height = height;
    noise.red.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        const std::vector<unsigned char>& values = row < height / 2 ? low : high;
        // Scales x to an index in the list: with width 8 and two values, x 0 to 3 take the first
        // and 4 to 7 the second. The list must not be empty.
        for (int x = 0; x < width; ++x)
            noise.red[static_cast<size_t>(row) * width + x] =
                values[static_cast<size_t>(x) * values.size() / width];
    }
    return noise;
}

Noise bands(int width, int height, const std::vector<unsigned char>& values) {
    return twoRowBands(width, height, values, values);
}

bool expectedPixel(const Frame& frame, int px, int py, Rgba& colour) {
    const Rect& q = frame.quad;
    const float cx = px + 0.5f;
    const float cy = py + 0.5f;
    // A pixel centre on a quad edge may be covered or not.
    const float edge = 0.25f;
    // One rectangle is grown and one shrunk by a quarter pixel; a centre between the two is
    // undecided. With q.x = 10.5 the centre of pixel 10 lies there, while with q.x = 10 the
    // nearest centres, 9.5 and 10.5, are both clear of it.
    const bool inOuter = cx > q.x - edge && cx < q.x + q.width + edge && cy > q.y - edge &&
                         cy < q.y + q.height + edge;
    const bool inInner = cx > q.x + edge && cx < q.x + q.width - edge && cy > q.y + edge &&
                         cy < q.y + q.height - edge;
    if (inOuter && !inInner)
        return false;
    if (!inInner) {
        colour = Rgba{0, 0, 0, 0};
        return true;
    }

    const float u = (cx - q.x) / q.width;
    const float v = (cy - q.y) / q.height;
    float n = 0.0f;
    if (frame.noise != nullptr) {
        n = frame.noise->sample(u, frame.seed);
        // Near a band edge filtering and mipmap choice decide the value.
        const float step = 1.5f / frame.noise->width;
        // Looks one and a half texels to each side; a change of more than half a colour level
        // means a band edge is near.
        for (float du : {-step, step})
            if (std::fabs(frame.noise->sample(u + du, frame.seed) - n) > 0.5f / 255.0f)
                return false;
    }
    const float p = frame.progress;
    // More red runs further ahead: at p = 0.5, n = 0 gives 0.5 and n = 0.5 gives 0.75. At p = 1
    // the cap brings every column to exactly 1.
    const float offset = std::min(p + p * n, 1.0f);
    const float lowered = v - offset;
    // One and a half output pixels around the boundary are left out: 0.015 for a quad 100 high.
    if (std::fabs(lowered) < 1.5f / q.height)
        return false;
    if (lowered > 0.0f) {
        colour = sampleClamped(*frame.from, u, lowered);
        // Alpha comes from the deck's level; the alpha sampled from the picture is dropped.
        colour.a = frame.levelFrom * 255.0f;
    } else {
        // lowered is negative here and wraps: v = 0.5 with offset 0.75 gives -0.25, read at 0.75.
        // The entering picture thus follows the leaving one down, its bottom row at the boundary.
        colour = sampleClamped(*frame.to, fract(u), fract(lowered));
        colour.a = frame.levelTo * 255.0f;
    }
    return true;
}

Comparison compare(const Frame& frame, const mixhost::Image& output, float tolerance) {
    Comparison result;
    std::ostringstream report;
    for (int py = 0; py < output.height; ++py) {
        for (int px = 0; px < output.width; ++px) {
            Rgba want{};
            if (!expectedPixel(frame, px, py, want)) {
                ++result.skipped;
                continue;
            }
            // Mismatches are included here, so compared + skipped is the pixel count. A frame with
            // everything skipped also has no mismatches, so callers need to look at this number
            // too.
            ++result.compared;
            const unsigned char* got = output.pixel(px, py);
            const float wanted[4] = {want.r, want.g, want.b, want.a};
            bool same = true;
            for (int c = 0; c < 4; ++c)
                same = same && std::fabs(got[c] - wanted[c]) <= tolerance;
            if (!same) {
                if (result.mismatched < 8)
                    report << "  (" << px << ", " << py << "): got " << int(got[0]) << ' '
                           << int(got[1]) << ' ' << int(got[2]) << ' ' << int(got[3])
                           << ", expected " << want.r << ' ' << want.g << ' ' << want.b << ' '
                           << want.a << '\n';
                ++result.mismatched;
            }
        }
    }
    result.report = report.str();
    return result;
}

} // namespace wipemodel
