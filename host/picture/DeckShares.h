// How much of each of two flat-colour decks a frame shows: each pixel,
// composited over black, taken apart into a share of the one deck's colour
// and a share of the other's. A blend shows both (0.5 and 0.5 for a
// crossfade half way), a cut one or the other, a dip to black neither.
#pragma once

#include <vector>

#include "picture/Canvas.h"
#include "core/Image.h"

namespace mixhost {

struct DeckShares {
    double first = 0.0;  // 0 .. 1 of the first colour
    double second = 0.0; // 0 .. 1 of the second colour

    // Below this, a deck is not seen.
    static constexpr double kVisible = 0.05;
    double shown() const { return first + second; }
    // The second deck's part of what shows; negative when neither shows.
    double secondPart() const { return shown() < kVisible ? -1.0 : second / shown(); }
};

// The two colours must differ; the pixel has straight alpha.
DeckShares pixelShares(const unsigned char* rgba, Rgba first, Rgba second);
// The mean over each column, left to right.
std::vector<DeckShares> columnDeckShares(const Image& frame, Rgba first, Rgba second);
// The mean over the whole frame.
DeckShares frameDeckShares(const Image& frame, Rgba first, Rgba second);

} // namespace mixhost
