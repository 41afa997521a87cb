// The one textured quad that the toolkit's programs draw, in immediate mode
// through the fixed-function vertex stage.
#pragma once

#include "KEMT_GL.h"

namespace KEMT {

// Texture coordinates (0, 0) at (x, y) to (1, 1) at (x + width, y + height),
// in the space of the current matrices, corners in the order (x, y),
// (x + width, y), (x + width, y + height), (x, y + height). Sets no colour:
// the vertices take the current one.
inline void drawQuad(float x, float y, float width, float height) {
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x, y);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x + width, y);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x + width, y + height);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x, y + height);
    glEnd();
}

} // namespace KEMT
