// What a frame of the plug-in is measured against, drawn in the same loop:
// the wipe frame written out by hand (the floor), the same with only the
// calls a frame needs (the lean floor), and two fade programs over the same
// quad that read the same textures.
#pragma once

#include "KEMT_GL.h"
#include "KEMT_Texture.h"
#include "mixPlugin8.h"

namespace mixhost {
class Host;
}

namespace bench {

// The wipe frame written out by hand: the program built from the plug-in's
// own text, its uniform locations asked once, the noise picture of the bundle.
struct HandWipe {
    HandWipe() = default;
    ~HandWipe() { glDeleteProgram(program); }
    HandWipe(const HandWipe&) = delete;
    HandWipe& operator=(const HandWipe&) = delete;

    GLuint program = 0;
    GLint crossfader = -1;
    GLint levelFrom = -1;
    GLint levelTo = -1;
    GLint seed = -1;
    GLint textureSample = -1;
    GLint textureFrom = -1;
    GLint textureTo = -1;
    KEMT::Texture noise;
    // The same picture minified linearly, without mipmaps: what the wipe
    // would cost if its noise texture had no per-pixel level selection.
    KEMT::Texture linearNoise;
};

// The hand-written wipe of the suite's plug-in, made on first use; null when
// its program or noise picture cannot be had.
HandWipe* wipeFloor();

// What one wipe frame must do at the least: the plug-in's four deck-service
// calls and its OpenGL calls, in the same order, with nothing looked up.
HRESULT drawWipeFloor(const HandWipe& wipe, float progress, float seed, bool linearNoise = false);

// The least that a wipe frame must do: the four deck-service calls, the
// program, the one uniform that changes every frame of a move (the
// progress), the three textures bound (the host may have bound others since)
// and the quad. The samplers, the levels and the seed do not change during a
// move and are set once beforehand (setLeanConstants); there is no colour
// call, since the program does not read the colour.
HRESULT drawLeanFloor(const HandWipe& wipe, float progress);

// What the lean floor leaves out of its frames, set once: the values the
// other floor sets every frame.
void setLeanConstants(const HandWipe& wipe, mixhost::Host& host, float seed);

// A reference program over the same quad as the wipe, its locations asked
// once it is built.
struct FadeProgram {
    const char* source;
    GLuint program = 0;
    GLint crossfader = -1;
    GLint seed = -1;
    GLint textureSample = -1;
    GLint textureFrom = -1;
    GLint textureTo = -1;
};

// The plain crossfade reads two textures per pixel; the three-texture fade
// also reads the noise picture exactly as the wipe does (one row, at the
// seed), so it costs the same texture work as the wipe without the wipe's
// own arithmetic and branch.
FadeProgram& crossfadeProgram();
FadeProgram& fade3Program();

// Builds the program on first use; false when it does not build.
bool ready(FadeProgram& fade);

// One frame of the fade between the host's two decks over deck 1's quad.
void drawFade(const FadeProgram& fade, mixhost::Host& host, GLuint noise, float t);

// Deletes the hand-written wipe and the fade programs; the context must
// still be current.
void releaseFloors();

} // namespace bench
