/*
 * Fits each pixel as a mix of two known colours, then averages the fits: pixelShares solves one
 * pixel, columnDeckShares takes the mean down each column, and frameDeckShares the mean of the
 * columns. Since the columns are equally tall, that last mean equals the mean over all pixels.
 */
#include "picture/DeckShares.h"

#include <algorithm>

namespace mixhost {

DeckShares pixelShares(const unsigned char* rgba, Rgba first, Rgba second) {
    // The least-squares a, b of pixel = a * first + b * second over the
    // three channels, the pixel composited over black first.
    const double alpha = rgba[3] / 255.0;
    const double p[3] = {rgba[0] * alpha, rgba[1] * alpha, rgba[2] * alpha};
    const double f[3] = {static_cast<double>(first.r), static_cast<double>(first.g),
                         static_cast<double>(first.b)};
    const double s[3] = {static_cast<double>(second.r), static_cast<double>(second.g),
                         static_cast<double>(second.b)};
    double ff = 0, fs = 0, ss = 0, fp = 0, sp = 0;
    for (int k = 0; k < 3; ++k) {
        ff += f[k] * f[k];
        fs += f[k] * s[k];
        ss += s[k] * s[k];
        fp += f[k] * p[k];
        sp += s[k] * p[k];
    }
    // Zero when the colours are multiples of each other or one is black; the two shares cannot
    // then be told apart and both stay 0.
    const double determinant = ff * ss - fs * fs;
    DeckShares shares;
    if (determinant <= 0.0)
        return shares;
    // Cramer's rule on the normal equations. Each share is clamped on its own, so their sum can
    // pass 1: a white pixel against pure red and pure blue gives 1 and 1.
    shares.first = std::clamp((fp * ss - sp * fs) / determinant, 0.0, 1.0);
    shares.second = std::clamp((sp * ff - fp * fs) / determinant, 0.0, 1.0);
    return shares;
}

std::vector<DeckShares> columnDeckShares(const Image& frame, Rgba first, Rgba second) {
    // A negative width counts as no columns; a frame without height keeps its zeros and skips the
    // division.
    std::vector<DeckShares> columns(static_cast<size_t>(std::max(frame.width, 0)));
    if (frame.height <= 0)
        return columns;
    for (int x = 0; x < frame.width; ++x) {
        DeckShares& column = columns[static_cast<size_t>(x)];
        for (int y = 0; y < frame.height; ++y) {
            const DeckShares pixel = pixelShares(frame.pixel(x, y), first, second);
            column.first += pixel.first;
            column.second += pixel.second;
        }
        column.first /= frame.height;
        column.second /= frame.height;
    }
    return columns;
}

DeckShares frameDeckShares(const Image& frame, Rgba first, Rgba second) {
    DeckShares total;
    const std::vector<DeckShares> columns = columnDeckShares(frame, first, second);
    for (const DeckShares& column : columns) {
        total.first += column.first;
        total.second += column.second;
    }
    if (!columns.empty()) {
        total.first /= static_cast<double>(columns.size());
        total.second /= static_cast<double>(columns.size());
    }
    return total;
}

} // namespace mixhost
