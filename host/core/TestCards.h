// The built-in deck pictures: deck 1 in warm colours with a grid, deck 2 in
// cool colours with rings and diagonals. Each shows its deck number large, a
// marked top-left corner and an arrow with "TOP" at the top edge, so a viewer
// sees at once which deck is which and whether a picture is flipped or
// offset.
#pragma once

#include "Image.h"

namespace mixhost {

// `deck` is 1 or 2; any other number gives deck 2's card.
Image makeTestCard(int deck, int width, int height);

} // namespace mixhost
