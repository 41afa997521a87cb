// Measures of pictures: how alike two renders are (PSNR, SSIM, a heat map of
// their difference, how many pixels differ), and which of two flat-colour
// decks each pixel shows.
#pragma once

#include <cstddef>
#include <vector>

#include "picture/Canvas.h"
#include "core/Image.h"

namespace mixhost {

// Peak signal-to-noise ratio over R, G and B in dB; infinity for equal
// pictures. The pictures must be of one size.
double psnr(const Image& a, const Image& b);
// Mean structural similarity of the luma, over 8x8 windows (stride 4);
// 1 for equal pictures. The pictures must be of one size.
double ssim(const Image& a, const Image& b);
// The largest channel difference of each pixel, drawn black (none) through
// red and yellow to white (255), opaque.
Image differenceHeatMap(const Image& a, const Image& b);

// For a frame of two flat-colour decks: 1 where a pixel is nearer to
// `entered` than to `left` in RGB, else 0, by column: the share of each
// column's pixels that show the entered deck.
std::vector<double> columnShares(const Image& frame, Rgba entered, Rgba left);
// The same over the whole frame.
double enteredShare(const Image& frame, Rgba entered, Rgba left);

// Whether any pixel of the frame is not fully transparent.
bool hasContent(const Image& frame);
// The number of pixels differing by more than `tolerance` in any channel;
// every pixel when the sizes differ.
size_t differingPixels(const Image& a, const Image& b, int tolerance);
// The same as a share of the pixels.
double differingShare(const Image& a, const Image& b, int tolerance);

} // namespace mixhost
