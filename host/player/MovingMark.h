// A deck's test card with a small square gliding along its lower part, so
// that a still card shows in the play window that the deck is live.
#pragma once

#include <vector>

#include "core/Image.h"
#include "KEMT_GL.h"

namespace mixhost {

// Drawn into the deck's texture with two small uploads a frame: the card
// under the old square, then the square.
class MovingMark {
public:
    MovingMark(const Image& card, int deck);
    // The square where it is `seconds` into the run, in the deck's texture.
    void update(GLuint texture, double seconds);

private:
    Image card_;
    int deck_;
    int side_ = 4;
    std::vector<unsigned char> square_;
    std::vector<unsigned char> under_;
    int lastX_ = -1;
    int lastY_ = -1;
};

} // namespace mixhost
