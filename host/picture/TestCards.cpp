/*
 * Paints synthetic pictures whose content reveals orientation and position. makeTestCard fills the
 * background pixel by pixel from one of two patterns, then lays the orientation marks and the deck
 * number on top; the order matters, as later drawing covers earlier. Sizes of marks and lines
 * derive from the card's shorter side, so a card keeps its look across resolutions. makeRamp
 * stands apart and writes its bytes directly.
 */
#include "picture/TestCards.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "picture/Canvas.h"

namespace mixhost {

namespace {

// Rounds to nearest; the ends must lie in 0 .. 255 and t in 0 .. 1 for the result to fit a byte.
unsigned char mix(float a, float b, float t) {
    return static_cast<unsigned char>(std::lround(a + (b - a) * t));
}

// Warm gradient, left to right, with a grid of light lines.
Rgba warmPixel(int x, int y, int width, int height, float cell, float line) {
    // Sampled at pixel centres: a width of 4 gives 0.125, 0.375, 0.625 and 0.875.
    const float u = (x + 0.5f) / width;
    const float v = (y + 0.5f) / height;
    const bool onGrid = std::fmod(x + 0.5f, cell) < line || std::fmod(y + 0.5f, cell) < line;
    if (onGrid)
        return {255, 225, 130, 255};
    return {mix(190, 250, u), mix(35, 150, u), mix(25, 60, v), 255};
}

// Cool gradient, top to bottom, with rings around the centre and both
// diagonals.
Rgba coolPixel(int x, int y, int width, int height, float ring, float line) {
    const float px = x + 0.5f;
    const float py = y + 0.5f;
    const float u = px / width;
    const float v = py / height;
    const float radius = std::hypot(px - width * 0.5f, py - height * 0.5f);
    // Bands start at multiples of `ring`, the first being a solid dot at the centre.
    const bool onRing = std::fmod(radius, ring) < line;
    // Distance to each diagonal, measured across it.
    const float length = std::hypot(static_cast<float>(width), static_cast<float>(height));
    // The cross product over the diagonal's length is the perpendicular distance. Accepting half a
    // line on either side makes the stroke `line` wide; d2 is the same test with y mirrored.
    const float d1 = std::fabs(px * height - py * width) / length;
    const float d2 = std::fabs(px * height - (height - py) * width) / length;
    if (onRing || d1 < line * 0.5f || d2 < line * 0.5f)
        return {185, 235, 255, 255};
    return {mix(15, 40, u), mix(50, 170, v), mix(150, 230, u), 255};
}

void drawOrientationMarks(Image& card, float size) {
    const Rgba white = {255, 255, 255, 255};
    const Rgba dark = {20, 20, 20, 255};
    // Top-left corner: a solid triangle with a dark rim.
    const float leg = size * 0.28f;
    const float rim = std::max(1.0f, size * 0.02f);
    // The larger dark triangle goes first so that a rim stays visible. Lengthening the legs by 1.5
    // rims moves the slanted edge out by about 1.06 rims, since the shift is divided by the square
    // root of 2.
    fillTriangle(card, {0, leg + rim * 1.5f, 0}, {0, 0, leg + rim * 1.5f}, dark);
    fillTriangle(card, {0, leg, 0}, {0, 0, leg}, white);

    // Top edge: an arrow pointing up with "TOP" below it.
    const float cx = card.width * 0.5f;
    const float arrow = size * 0.10f;
    const float top = size * 0.03f;
    fillTriangle(card, {cx - arrow - rim, cx, cx + arrow + rim},
                 {top + arrow + rim, top - rim, top + arrow + rim}, dark);
    fillTriangle(card, {cx - arrow, cx, cx + arrow}, {top + arrow, top, top + arrow}, white);
    const float scale = std::max(1.0f, size * 0.012f);
    const TextSize label = measureText("TOP", scale);
    drawOutlinedText(card, cx - label.width * 0.5f, top + arrow + rim * 2, "TOP", scale, white,
                     dark);
}

void drawDeckNumber(Image& card, int deck, float size) {
    const Rgba white = {255, 255, 255, 255};
    const Rgba dark = {20, 20, 20, 255};
    const std::string number = std::to_string(deck);
    // Easy-font digits are 7 units tall: make the number about 40 % of the card.
    const float scale = std::max(1.0f, size * 0.40f / 7.0f);
    const TextSize big = measureText(number, scale);
    drawOutlinedText(card, (card.width - big.width) * 0.5f, (card.height - big.height) * 0.5f,
                     number, scale, white, dark);

    const std::string name = "DECK " + number;
    // Text scales never drop below 1, so on tiny cards the labels take up relatively more room.
    const float small = std::max(1.0f, size * 0.016f);
    const TextSize label = measureText(name, small);
    drawOutlinedText(card, (card.width - label.width) * 0.5f,
                     card.height - label.height - size * 0.04f, name, small, white, dark);
}

} // namespace

Image makeTestCard(int deck, int width, int height) {
    Image card = solidImage(width, height, {0, 0, 0, 255});
    const float size = static_cast<float>(std::min(width, height));
    const float line = std::max(1.0f, size / 90.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba colour = deck == 1 ? warmPixel(x, y, width, height, size / 6.0f, line)
                                          : coolPixel(x, y, width, height, size / 7.0f, line);
            setPixel(card, x, y, colour);
        }
    }
    drawOrientationMarks(card, size);
    // Mirrors the choice of pattern above: whatever is not 1 is labelled 2.
    drawDeckNumber(card, deck == 1 ? 1 : 2, size);
    return card;
}

Image makeRamp(int width, int height, unsigned char blue, unsigned char alpha) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    // Dividing by the last index makes the last column reach 255; a single column divides by 1 and
    // gets 0.
    const int across = width > 1 ? width - 1 : 1;
    const int down = height > 1 ? height - 1 : 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = image.pixel(x, y);
            // Truncates: 5 columns give 0, 63, 127, 191, 255.
            p[0] = static_cast<unsigned char>(x * 255 / across);
            p[1] = static_cast<unsigned char>(y * 255 / down);
            p[2] = blue;
            p[3] = alpha;
        }
    return image;
}

} // namespace mixhost
