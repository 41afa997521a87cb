/*
 * Animates a small framed square by patching a deck texture instead of uploading the whole card.
 * Each update restores the card at the last position, uploads the square at the new one and
 * remembers where it went, so one object must stay with one texture, which already holds the card.
 */
#include "player/MovingMark.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "KEMT_Texture.h"

namespace mixhost {

MovingMark::MovingMark(const Image& card, int deck) : card_(card), deck_(deck) {
    // A 1280x720 card gives a side of 30.
    side_ = std::max(4, std::min(card.width, card.height) / 24);
    square_.assign(static_cast<size_t>(side_) * side_ * 4, 255);
    under_.resize(square_.size());
    for (int y = 0; y < side_; ++y)
        for (int x = 0; x < side_; ++x)
            if (x == 0 || y == 0 || x == side_ - 1 || y == side_ - 1)
                for (int c = 0; c < 3; ++c)
                    square_[(static_cast<size_t>(y) * side_ + x) * 4 + c] = 20;
}

void MovingMark::update(GLuint texture, double seconds) {
    // The square has no room to move, so the texture stays untouched.
    if (side_ >= card_.width || side_ >= card_.height)
        return;
    // Across and back every four seconds; deck 2's runs the other way.
    const double phase = std::fmod(seconds / 4.0, 1.0);
    // A triangle wave: second 1 is half way out, 2 the far end, 3 half way back.
    double along = phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0;
    if (deck_ == 2)
        along = 1.0 - along;
    const int x = static_cast<int>(along * (card_.width - side_));
    const int y = std::max(0, card_.height - side_ - std::max(2, card_.height / 12));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    {
        const KEMT::ScopedTightUnpack unpack(static_cast<unsigned long>(side_) * 4);
        // Restoring comes first, as the old and new squares usually overlap; lastX_ is negative
        // until something was drawn.
        if (lastX_ >= 0) {
            // The card's own pixels where the square was.
            const size_t rowBytes = static_cast<size_t>(side_) * 4;
            for (int row = 0; row < side_; ++row)
                std::copy_n(card_.pixel(lastX_, lastY_ + row), rowBytes,
                            under_.begin() + static_cast<std::ptrdiff_t>(row * rowBytes));
            glTexSubImage2D(GL_TEXTURE_2D, 0, lastX_, lastY_, side_, side_, GL_RGBA,
                            GL_UNSIGNED_BYTE, under_.data());
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, side_, side_, GL_RGBA, GL_UNSIGNED_BYTE,
                        square_.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    lastX_ = x;
    lastY_ = y;
}

} // namespace mixhost
