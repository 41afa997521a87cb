/*
 * Reduces RGBA pictures to figures or to a heat map. One group sets two renders against each
 * other, by error, by structure or by counting changed pixels; the other sorts the pixels of a
 * single frame by the nearer of two reference colours and averages the result by column, then over
 * the frame. Nothing is kept between calls. Sizes are handled differently: psnr and
 * differenceHeatMap stop at the shorter buffer, differingPixels compares the dimensions first, and
 * ssim reads b at a's coordinates, so b must be at least as large.
 */
#include "picture/ImageMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace mixhost {

namespace {

// The weights add up to 1, so the result stays in 0 .. 255, the range the constants in ssim are
// scaled to.
double luma(const unsigned char* p) {
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// Squared distance is enough, as it is only compared; its largest value, 3 * 255 * 255, fits an
// int.
int distance(const unsigned char* p, Rgba colour) {
    const int r = p[0] - colour.r;
    const int g = p[1] - colour.g;
    const int b = p[2] - colour.b;
    return r * r + g * g + b * b;
}

// A pixel equally far from both colours counts as `left`.
bool nearer(const unsigned char* p, Rgba entered, Rgba left) {
    return distance(p, entered) < distance(p, left);
}

} // namespace

double psnr(const Image& a, const Image& b) {
    double squared = 0.0;
    size_t samples = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4)
        for (int k = 0; k < 3; ++k) {
            const double d = static_cast<double>(a.rgba[i + k]) - b.rgba[i + k];
            squared += d * d;
            ++samples;
        }
    // Equal pictures would divide by zero below. For scale, an error of 1 in every sample gives an
    // mse of 1 and about 48.1 dB.
    if (samples == 0 || squared == 0.0)
        return std::numeric_limits<double>::infinity();
    const double mse = squared / static_cast<double>(samples);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

double ssim(const Image& a, const Image& b) {
    // These small constants keep the quotient defined for black windows, where means and variances
    // are all 0.
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    // Shrinks for pictures under 8 pixels on a side, so that they still get a window.
    const int window = std::min({8, a.width, a.height});
    if (window <= 0)
        return 1.0;
    double total = 0.0;
    int windows = 0;
    // Only whole windows are measured: a width of 18 gives starts at 0, 4 and 8.
    for (int y = 0; y + window <= a.height; y += std::max(1, window / 2))
        for (int x = 0; x + window <= a.width; x += std::max(1, window / 2)) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int j = 0; j < window; ++j)
                for (int i = 0; i < window; ++i) {
                    const double va = luma(a.pixel(x + i, y + j));
                    const double vb = luma(b.pixel(x + i, y + j));
                    sa += va;
                    sb += vb;
                    saa += va * va;
                    sbb += vb * vb;
                    sab += va * vb;
                }
            const double n = static_cast<double>(window) * window;
            const double ma = sa / n;
            const double mb = sb / n;
            // Mean of squares less the square of the mean, which lets one pass over the window
            // collect everything.
            const double va = saa / n - ma * ma;
            const double vb = sbb / n - mb * mb;
            const double cov = sab / n - ma * mb;
            total +=
                ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    return windows == 0 ? 1.0 : total / windows;
}

Image differenceHeatMap(const Image& a, const Image& b) {
    Image map;
    map.width = a.width;
    map.height = a.height;
    map.rgba.resize(a.rgba.size());
    for (size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 4; ++k)
            d = std::max(d, std::abs(a.rgba[i + k] - b.rgba[i + k]));
        // Small differences are lifted so that one step shows at all.
        const int level = d == 0 ? 0 : std::min(765, 96 + d * 3);
        // The level fills red, then green, then blue: d = 1 gives 99, a dark red; d = 53 gives
        // 255, full red; d = 100 gives 396, so red 255 and green 141; from d = 223 on it is white.
        map.rgba[i] = static_cast<unsigned char>(std::min(level, 255));
        map.rgba[i + 1] = static_cast<unsigned char>(std::clamp(level - 255, 0, 255));
        map.rgba[i + 2] = static_cast<unsigned char>(std::clamp(level - 510, 0, 255));
        map.rgba[i + 3] = 255;
    }
    return map;
}

std::vector<double> columnShares(const Image& frame, Rgba entered, Rgba left) {
    std::vector<double> shares(static_cast<size_t>(std::max(frame.width, 0)), 0.0);
    if (frame.height <= 0)
        return shares;
    for (int x = 0; x < frame.width; ++x) {
        int count = 0;
        for (int y = 0; y < frame.height; ++y)
            count += nearer(frame.pixel(x, y), entered, left) ? 1 : 0;
        shares[static_cast<size_t>(x)] = static_cast<double>(count) / frame.height;
    }
    return shares;
}

double enteredShare(const Image& frame, Rgba entered, Rgba left) {
    const std::vector<double> shares = columnShares(frame, entered, left);
    double total = 0.0;
    for (double share : shares)
        total += share;
    return shares.empty() ? 0.0 : total / static_cast<double>(shares.size());
}

bool hasContent(const Image& frame) {
    for (size_t i = 3; i < frame.rgba.size(); i += 4)
        if (frame.rgba[i] != 0)
            return true;
    return false;
}

size_t differingPixels(const Image& a, const Image& b, int tolerance) {
    // Must come before the loop, which indexes both buffers by the length of a's.
    if (a.width != b.width || a.height != b.height)
        return static_cast<size_t>(std::max(a.width * a.height, b.width * b.height));
    size_t differing = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4)
        for (int k = 0; k < 4; ++k)
            if (std::abs(a.rgba[i + k] - b.rgba[i + k]) > tolerance) {
                ++differing;
                break;
            }
    return differing;
}

double differingShare(const Image& a, const Image& b, int tolerance) {
    // With no pixels in `a` there is nothing to divide by, and the result is 1, wholly different.
    const size_t pixels = a.rgba.size() / 4;
    return pixels == 0 ? 1.0 : static_cast<double>(differingPixels(a, b, tolerance)) / pixels;
}

} // namespace mixhost
