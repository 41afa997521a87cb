// Helpers over a deck's geometry: four consecutive TVertex records as the host
// hands them out. Only positions x, y and the colour word's alpha byte are used.
#pragma once

#include <cmath>
#include <cstdint>

#include "mixPlugin8.h"

namespace KEMT {

constexpr float kAlphaScale = 255.0f;

// An axis-aligned rectangle: the position of a deck's vertex 0 and the signed
// size from vertex 0 to vertex 2.
struct QuadRect {
    float x;
    float y;
    float width;
    float height;
};

// Writes alpha * 255, truncated toward zero and wrapped to a byte, into the
// top eight bits of all four colour words; the colour channels stay.
inline void setAlpha(TVertex* vertices, float alpha) {
    if (vertices == nullptr)
        return;
    const float scaled = alpha * kAlphaScale;
    // A NaN or a product outside the int range has no integer value: 0.
    int32_t whole = 0;
    if (scaled >= -2147483648.0f && scaled < 2147483648.0f)
        whole = static_cast<int32_t>(scaled);
    const uint32_t byte = static_cast<uint32_t>(whole) & 0xFFu;
    for (int i = 0; i < 4; ++i)
        vertices[i].color = (vertices[i].color & 0x00FFFFFFu) | (byte << 24);
}

// The deck's level: vertex 0's alpha byte / 255.
inline float getAlpha(const TVertex* vertices) {
    if (vertices == nullptr)
        return 0.0f;
    return static_cast<float>(vertices[0].color >> 24) / kAlphaScale;
}

// The rectangle at t between two decks' rectangles; t is not limited, so
// values outside 0 .. 1 extrapolate.
inline QuadRect getInterpolatedPosition(const TVertex* from, const TVertex* to, float t) {
    if (from == nullptr || to == nullptr)
        return QuadRect{0.0f, 0.0f, 0.0f, 0.0f};
    const float fromWidth = from[2].x - from[0].x;
    const float fromHeight = from[2].y - from[0].y;
    const float toWidth = to[2].x - to[0].x;
    const float toHeight = to[2].y - to[0].y;
    const auto mix = [t](float a, float b) {
        const float span = b - a;
        const float part = span * t;
        return a + part;
    };
    return QuadRect{mix(from[0].x, to[0].x), mix(from[0].y, to[0].y), mix(fromWidth, toWidth),
                    mix(fromHeight, toHeight)};
}

} // namespace KEMT
