/*
 * Draws the frames that the plug-in's own frame is compared with, and keeps the OpenGL programs
 * they need. The wipe and the two fades are built on first request, cached in file-level variables
 * and reused until releaseFloors. A wipe frame first asks the host for its decks, then sets the
 * program's uniforms and textures and draws the quad interpolated at the given progress. The lean
 * frame sets only the progress and relies on setLeanConstants having run on the same wipe. A fade
 * has to pass ready() before drawFade uses it.
 */
#include "Floors.h"

#include <memory>

#include "KEMT_Quad.h"
#include "KEMT_Vertex.h"
#include "Support.h"
#include "Velmoran_PS_OGL.h"

namespace bench {

namespace {

// Owns the cached wipe. Its destructor deletes an OpenGL program, so releaseFloors resets it while
// the context is still current.
std::unique_ptr<HandWipe> handWipe;

const char* const kCrossfadeSource =
    "uniform sampler2D textureFrom; uniform sampler2D textureTo; uniform float crossfader; "
    "void main() { vec2 uv = gl_TexCoord[0].st; gl_FragColor = mix(texture2D(textureFrom, uv), "
    "texture2D(textureTo, uv), crossfader); }";
// The noise value scales the mix weight: with crossfader 0.5 and n 0.4, deck 2 counts for 0.2 of
// the pixel.
const char* const kFade3Source =
    "uniform sampler2D textureSample; uniform sampler2D textureFrom; uniform sampler2D textureTo; "
    "uniform float crossfader; uniform float seed; void main() { vec2 uv = gl_TexCoord[0].st; "
    "float n = texture2D(textureSample, vec2(uv.x, seed)).r; gl_FragColor = "
    "mix(texture2D(textureFrom, uv), texture2D(textureTo, uv), crossfader * n); }";

// Only the source is set here. The program stays 0, which tells ready() to build it once a context
// exists.
FadeProgram crossfade{kCrossfadeSource};
FadeProgram fade3{kFade3Source};

// What a wipe frame asks of the host, as the plug-in asks it: both decks'
// vertices, then both decks' textures. False when the host gave too little.
struct FloorDecks {
    TVertex* from = nullptr;
    TVertex* to = nullptr;
    unsigned int fromTexture = 0;
    unsigned int toTexture = 0;
};
// Both vertex pointers are checked before any texture is asked for. The texture calls' results are
// ignored; an id still at its initial 0 counts as failure.
inline bool askForDecks(FloorDecks& d) {
    d.from = mixhost::Host::serviceGetDeckVertices(1);
    d.to = mixhost::Host::serviceGetDeckVertices(2);
    if (d.from == nullptr || d.to == nullptr)
        return false;
    (void)mixhost::Host::serviceGetDeckTexture(0, 1, &d.fromTexture);
    (void)mixhost::Host::serviceGetDeckTexture(0, 2, &d.toTexture);
    return d.fromTexture != 0 && d.toTexture != 0;
}

} // namespace

HandWipe* wipeFloor() {
    if (handWipe != nullptr)
        return handWipe.get();
    auto made = std::make_unique<HandWipe>();
    made->program = buildProgram(psVelmoranOGL.c_str());
    // Nothing is cached on this path, so the next call tries again; deleting program 0 in the
    // destructor does nothing.
    if (made->program == 0)
        return nullptr;
    const GLuint p = made->program;
    made->crossfader = glGetUniformLocation(p, "crossfader");
    made->levelFrom = glGetUniformLocation(p, "levelFrom");
    made->levelTo = glGetUniformLocation(p, "levelTo");
    made->seed = glGetUniformLocation(p, "seed");
    made->textureSample = glGetUniformLocation(p, "textureSample");
    made->textureFrom = glGetUniformLocation(p, "textureFrom");
    made->textureTo = glGetUniformLocation(p, "textureTo");
    made->noise.init();
    made->linearNoise.init();
    CFBundleRef bundle = suitePlugin().module->bundle();
    if (!made->noise.create(kNoiseResource, bundle) ||
        !made->linearNoise.create(kNoiseResource, bundle))
        return nullptr;
    glBindTexture(GL_TEXTURE_2D, made->linearNoise.textureId);
    // The filter belongs to the texture object, which is why the picture is loaded twice: the
    // other copy keeps its own filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    handWipe = std::move(made);
    return handWipe.get();
}

// Returns S_FALSE before any OpenGL call when the decks are incomplete, so nothing is drawn.
HRESULT drawWipeFloor(const HandWipe& wipe, float progress, float seed, bool linearNoise) {
    FloorDecks d;
    if (!askForDecks(d))
        return S_FALSE;
    TVertex* const from = d.from;
    TVertex* const to = d.to;
    const unsigned int fromTexture = d.fromTexture;
    const unsigned int toTexture = d.toTexture;
    glUseProgram(wipe.program);
    glUniform1f(wipe.crossfader, progress);
    glUniform1f(wipe.levelFrom, KEMT::getAlpha(from));
    glUniform1f(wipe.levelTo, KEMT::getAlpha(to));
    glUniform1f(wipe.seed, seed);
    glUniform1i(wipe.textureSample, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, linearNoise ? wipe.linearNoise.textureId : wipe.noise.textureId);
    // A sampler uniform takes the unit's index, 1, not the GL_TEXTURE1 constant.
    glUniform1i(wipe.textureFrom, 1);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fromTexture);
    glUniform1i(wipe.textureTo, 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, toTexture);
    const KEMT::QuadRect quad = KEMT::getInterpolatedPosition(from, to, progress);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    KEMT::drawQuad(quad.x, quad.y, quad.width, quad.height);
    glUseProgram(0);
    return S_OK;
}

// Uniform values stay with the program after glUseProgram(0), so the constants set beforehand
// still hold. drawWipeFloor writes the same uniforms of the same program, so a different seed
// given there changes these frames too.
HRESULT drawLeanFloor(const HandWipe& wipe, float progress) {
    FloorDecks d;
    if (!askForDecks(d))
        return S_FALSE;
    TVertex* const from = d.from;
    TVertex* const to = d.to;
    const unsigned int fromTexture = d.fromTexture;
    const unsigned int toTexture = d.toTexture;
    glUseProgram(wipe.program);
    glUniform1f(wipe.crossfader, progress);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, wipe.noise.textureId);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, fromTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, toTexture);
    const KEMT::QuadRect quad = KEMT::getInterpolatedPosition(from, to, progress);
    KEMT::drawQuad(quad.x, quad.y, quad.width, quad.height);
    glUseProgram(0);
    return S_OK;
}

// glUniform calls act on the program in use, hence the bind first. The levels are read from the
// vertices now; a later change of deck alpha needs another call.
void setLeanConstants(const HandWipe& wipe, mixhost::Host& host, float seed) {
    glUseProgram(wipe.program);
    glUniform1i(wipe.textureSample, 0);
    glUniform1i(wipe.textureFrom, 1);
    glUniform1i(wipe.textureTo, 2);
    glUniform1f(wipe.levelFrom, KEMT::getAlpha(host.deck(1).vertices()));
    glUniform1f(wipe.levelTo, KEMT::getAlpha(host.deck(2).vertices()));
    glUniform1f(wipe.seed, seed);
    glUseProgram(0);
}

FadeProgram& crossfadeProgram() {
    return crossfade;
}

FadeProgram& fade3Program() {
    return fade3;
}

bool ready(FadeProgram& fade) {
    // A failed build leaves the program at 0, so each later call tries to build it again.
    if (fade.program != 0)
        return true;
    fade.program = buildProgram(fade.source);
    const GLuint p = fade.program;
    fade.crossfader = glGetUniformLocation(p, "crossfader");
    fade.seed = glGetUniformLocation(p, "seed");
    fade.textureSample = glGetUniformLocation(p, "textureSample");
    fade.textureFrom = glGetUniformLocation(p, "textureFrom");
    fade.textureTo = glGetUniformLocation(p, "textureTo");
    return p != 0;
}

void drawFade(const FadeProgram& fade, mixhost::Host& host, GLuint noise, float t) {
    const TVertex* v = host.deck(1).vertices();
    glUseProgram(fade.program);
    glUniform1f(fade.crossfader, t);
    // The plain crossfade has no such sampler, so its location is -1 and the noise steps are
    // skipped.
    if (fade.textureSample >= 0) {
        glUniform1f(fade.seed, 2.5f);
        glUniform1i(fade.textureSample, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, noise);
    }
    glUniform1i(fade.textureFrom, 1);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, host.deck(1).texture());
    glUniform1i(fade.textureTo, 2);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, host.deck(2).texture());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Corners 0 and 2 give the size: (0, 0) and (1920, 1080) make a quad of 1920 by 1080. It does
    // not move with t.
    KEMT::drawQuad(v[0].x, v[0].y, v[2].x - v[0].x, v[2].y - v[0].y);
    glUseProgram(0);
}

// Pointers from wipeFloor dangle after this. Zeroing the programs lets ready() build them anew.
void releaseFloors() {
    handWipe.reset();
    glDeleteProgram(crossfade.program);
    glDeleteProgram(fade3.program);
    crossfade.program = 0;
    fade3.program = 0;
}

} // namespace bench
