#include "Velmoran.h"

#include <cstring>
#include <string>
#include <vector>

#include "KEMT_Object.h"
#include "KEMT_Vertex.h"
#include "Velmoran_PS_OGL.h"

namespace {

const char kPluginName[] = "Velmoran";
const char kPluginAuthor[] = "KEMT";
const char kReverseName[] = "Reverse";
const char kReverseShortName[] = "REV";
const int kReverseId = 0;

const char kNoiseResource[] = VELMORAN_NOISE_RESOURCE;

// The program's uniforms, in their order of declaration.
const std::vector<std::string> kUniformNames = {
    "textureSample", "textureFrom", "textureTo", "crossfader", "levelFrom", "levelTo", "seed",
};

// What one draw of the wipe reads: the progress, the two decks' levels, the
// move's seed and the three textures.
struct WipeInputs {
    float progress;
    float levelFrom;
    float levelTo;
    float seed;
    GLuint noise;
    GLuint from;
    GLuint to;
};

// Activates the program and sets every uniform and texture unit of a draw.
// A frame and the warm-up both bind through here, so the warm-up compiles
// exactly the state that the frames draw with.
void bindWipe(KEMT::Shader& shader, const WipeInputs& in) {
    shader.activate();
    shader.setFloat("crossfader", in.progress);
    shader.setFloat("levelFrom", in.levelFrom);
    shader.setFloat("levelTo", in.levelTo);
    shader.setFloat("seed", in.seed);
    shader.setTexture(0, in.noise, "textureSample");
    shader.setTexture(1, in.from, "textureFrom");
    shader.setTexture(2, in.to, "textureTo");
}

// --- warming the driver up --------------------------------------------------
//
// Most OpenGL drivers compile a draw's machine code only when it is first
// drawn, keyed by the state of that draw: blending, the target's format, the
// textures' formats, sizes and sampling. Left alone, that compile lands on the
// first frames of the first crossfader move, tens to hundreds of milliseconds
// of dropped frames just as the DJ starts the transition. So OnDeviceInit ends
// by drawing the wipe as a frame would, but with a quad of zero area, which
// no pixel of the host's target ever sees: once with the host's blending as
// found and once with the other usual choice (off if it was on, else on with
// the usual alpha blend), each over stand-in deck pictures of our own in the
// usual formats and sampling states. A single draw does not do: a driver may
// compile again on a later draw, so each state is drawn a few times.
// Everything the warm-up changes is put back before it returns.

// Draws of each state. Mesa's llvmpipe compiles a second time at a program's
// fourth draw; four draws of every state cover that whether a driver counts
// the draws by program or by state.
constexpr int kWarmDraws = 4;

// The deck pictures that hosts hand out: 8-bit RGBA without mipmaps,
// sampled as hosts leave them: clamped to the edge, or with OpenGL's default
// GL_REPEAT wrap (a host that sets only the filters), filtered linearly or
// to the nearest texel. On llvmpipe each of the four is a program variant of
// its own (with each blending), while a picture uploaded as BGRA is stored
// as RGBA and shares the RGBA picture's variant, so no BGRA stand-in is
// drawn. Sides that are not powers of two, like a video frame's.
struct StandInSampling {
    GLint wrap;
    GLint filter;
};
constexpr StandInSampling kStandInSamplings[] = {{GL_CLAMP_TO_EDGE, GL_LINEAR},
                                                 {GL_REPEAT, GL_LINEAR},
                                                 {GL_CLAMP_TO_EDGE, GL_NEAREST},
                                                 {GL_REPEAT, GL_NEAREST}};
constexpr int kStandIns = sizeof(kStandInSamplings) / sizeof(kStandInSamplings[0]);
constexpr int kStandInSide = 3;
const unsigned char kStandInTexels[kStandInSide * kStandInSide * 4] = {};

// The attribute groups that hold all the state the warm-up touches: the
// current colour and texture coordinate, blending, the active unit and every
// unit's bindings.
constexpr GLbitfield kWarmUpState =
    GL_CURRENT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT;

// Makes the stand-in deck textures; false (with none left) if OpenGL gives
// no names. Called with the state saved: the bindings it changes go back.
bool makeStandIns(GLuint (&textures)[kStandIns]) {
    glGenTextures(kStandIns, textures);
    for (int i = 0; i < kStandIns; ++i) {
        if (textures[i] == 0) {
            glDeleteTextures(kStandIns, textures);
            return false;
        }
        const StandInSampling& sampling = kStandInSamplings[i];
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampling.filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampling.filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sampling.wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, sampling.wrap);
        const KEMT::ScopedTightUnpack unpack(kStandInSide * 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kStandInSide, kStandInSide, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, kStandInTexels);
    }
    return true;
}

// Draws the wipe's state kWarmDraws times over each pair of stand-ins, with
// the blending that is set.
void drawWarmStates(KEMT::Shader& shader, GLuint noise, const GLuint (&standIns)[kStandIns]) {
    for (const GLuint deck : standIns) {
        bindWipe(shader, {0.5f, 1.0f, 1.0f, 0.0f, noise, deck, deck});
        for (int i = 0; i < kWarmDraws; ++i)
            shader.draw(0.0f, 0.0f, 0.0f, 0.0f);
        shader.deactivate();
    }
}

// Runs once the program and the noise texture are both built; an
// OnDeviceInit that failed has nothing to draw with and skips it. Skipped too,
// with nothing changed, when the host's target cannot be drawn into (drawing
// would raise an error) or when the host has filled the attribute stack.
// OpenGL's error flag is never read: it is the host's.
void warmUp(KEMT::Shader& shader, GLuint noise) {
#if defined(VELMORAN_NO_WARMUP)
    // The benchmarks' reference build, which measures what the warm-up saves.
    return;
#endif
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return;
    GLint depth = 0;
    GLint maxDepth = 0;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &maxDepth);
    if (depth >= maxDepth)
        return;
    GLint blend = GL_FALSE;
    glGetIntegerv(GL_BLEND, &blend);

    glPushAttrib(kWarmUpState);
    GLuint standIns[kStandIns] = {};
    const bool made = makeStandIns(standIns);
    if (made) {
        drawWarmStates(shader, noise, standIns);
        if (blend != GL_FALSE) {
            glDisable(GL_BLEND);
        } else {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        drawWarmStates(shader, noise, standIns);
    }
    glPopAttrib();
    // Unbound by the pop already, so deleting them changes no binding.
    if (made)
        glDeleteTextures(kStandIns, standIns);
}

bool sameIdentifier(const TMixGUID* given, const TMixGUID& expected) {
    return given != nullptr && std::memcmp(given, &expected, sizeof(TMixGUID)) == 0;
}

} // namespace

MIX_PLUGIN_EXPORT HRESULT DllGetClassObject(const TMixGUID* classId, const TMixGUID* interfaceId,
                                            void** object) {
    if (!sameIdentifier(classId, CLSID_MixPlugin8))
        return MIX_CLASS_REFUSED;
    if (!sameIdentifier(interfaceId, IID_IMixPluginVideoTransition8))
        return MIX_CLASS_REFUSED;
    if (object == nullptr)
        return MIX_E_POINTER;
    // The object starts zero-filled, so every host member is null until the
    // host sets it. Out of memory is reported, never thrown into the host.
    CVelmoran* plugin = KEMT::newZeroFilled<CVelmoran>();
    if (plugin == nullptr)
        return MIX_E_OUTOFMEMORY;
    *object = static_cast<IMixPluginVideoTransition8*>(plugin);
    return MIX_S_OK;
}

HRESULT CVelmoran::OnLoad() {
    if (HostCallbacks == nullptr)
        return MIX_E_POINTER;
    (void)HostCallbacks->RegisterParameter(&reverse, MIX_PARAM_SWITCH, kReverseId, kReverseName,
                                           kReverseShortName, 0.0f);
    return MIX_S_OK;
}

HRESULT CVelmoran::OnGetPluginInfo(TMixPluginInfo8* info) {
    if (info == nullptr)
        return MIX_E_POINTER;
    info->PluginName = kPluginName;
    info->Author = kPluginAuthor;
    return MIX_S_OK;
}

HRESULT CVelmoran::Release() {
    (void)OnDeviceClose();
    delete this;
    return MIX_S_OK;
}

HRESULT CVelmoran::OnDeviceInit() {
    shader.init();
    noiseTexture.init();
    // Where OpenGL's later entry points are looked up (Windows), they come
    // from the context current now; with one missing nothing is built.
    if (!KEMT::loadEntryPoints())
        return MIX_S_FALSE;
    if (!shader.create(psVelmoranOGL))
        return MIX_S_FALSE;
    shader.initConstants(kUniformNames);
    if (!noiseTexture.create(kNoiseResource, moduleHandle))
        return MIX_S_FALSE;
    crossFader.seedEnabled = true;
    warmUp(shader, noiseTexture.textureId);
    return MIX_S_OK;
}

HRESULT CVelmoran::OnDeviceClose() {
    crossFader.seedEnabled = false;
    noiseTexture.clean();
    shader.clean();
    return MIX_S_OK;
}

HRESULT CVelmoran::OnDraw(float crossfader) {
    // A host that has not set its deck services yet gets a refusal, not a crash.
    if (GetDeckVertices == nullptr || RenderDeck == nullptr || GetDeckTexture == nullptr)
        return MIX_E_POINTER;
    if (!shader.initialized)
        (void)OnDeviceInit();
    crossFader.set(crossfader);

    // At rest the host draws the deck at that end itself.
    if (crossfader == 0.0f) {
        (void)RenderDeck(1, GetDeckVertices(1));
        return MIX_S_OK;
    }
    if (crossfader == 1.0f) {
        (void)RenderDeck(2, GetDeckVertices(2));
        return MIX_S_OK;
    }

    // With "Reverse" off the wipe starts from the end the move started at; on,
    // deck 1 always slides away and the progress is the position itself.
    int fromDeck = 1;
    int toDeck = 2;
    float progress = crossfader;
    if (reverse == 0 && crossFader.highSide) {
        fromDeck = 2;
        toDeck = 1;
        progress = 1.0f - crossfader;
    }

    TVertex* fromVertices = GetDeckVertices(fromDeck);
    TVertex* toVertices = GetDeckVertices(toDeck);
    if (fromVertices == nullptr || toVertices == nullptr)
        return MIX_S_FALSE;
    unsigned int fromTexture = 0;
    unsigned int toTexture = 0;
    (void)GetDeckTexture(0, fromDeck, &fromTexture);
    (void)GetDeckTexture(0, toDeck, &toTexture);
    if (fromTexture == 0 || toTexture == 0)
        return MIX_S_FALSE;

    bindWipe(shader, {progress, KEMT::getAlpha(fromVertices), KEMT::getAlpha(toVertices),
                      crossFader.seed, noiseTexture.textureId, fromTexture, toTexture});
    const KEMT::QuadRect quad = KEMT::getInterpolatedPosition(fromVertices, toVertices, progress);
    shader.draw(quad.x, quad.y, quad.width, quad.height);
    shader.deactivate();
    return MIX_S_OK;
}
