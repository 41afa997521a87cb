// The built-in deck pictures: deck 1 in warm colours with a grid, deck 2 in
// cool colours with rings and diagonals. Each shows its deck number large, a
// marked top-left corner and an arrow with "TOP" at the top edge, so a viewer
// sees at once which deck is which and whether a picture is flipped or
// offset.
#pragma once

#include "core/Image.h"

namespace mixhost {

// `deck` is 1 or 2; any other number gives deck 2's card.
Image makeTestCard(int deck, int width, int height);

// A colour ramp for checking where every pixel comes from: red follows x and
// green follows y (0 at the first column or row, 255 at the last), blue and
// alpha are the given values. A swapped deck, a flip or an offset shows at once.
Image makeRamp(int width, int height, unsigned char blue, unsigned char alpha = 255);

} // namespace mixhost
