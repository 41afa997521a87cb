// The OpenGL checks: the objects a plug-in leaves behind and the host
// state it changes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "validate/CheckHarness.h"

namespace mixhost {

namespace {

// --- OpenGL objects and state --------------------------------------------

void checkObjectsAfterRelease(CheckContext& c) {
    // The calls take three routes: a second init with no close before it, an init after a close,
    // and a release with the device still initialised. Objects made on any of them must be gone at
    // the end, so the order of these calls is the test itself.
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(32, 32);
    if (plugin == nullptr)
        return;
    (void)h.init(plugin.get());
    for (float position : {0.0f, 0.5f, 1.0f, 0.5f})
        (void)h.drawChecked(plugin.get(), position);
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    (void)h.close(plugin.get());
    (void)h.init(plugin.get());
    (void)h.drawChecked(plugin.get(), 0.5f);
    // Taken while the plug-in still holds its objects, because after Release there should be
    // nothing left to describe. It only feeds the summary.
    const std::string held = describeGlObjects(h.pluginObjects());
    if (h.release(plugin) != S_OK)
        c.fail("Release did not return 0");
    h.expectNoneAlive("after Release", " (names 1 to " + std::to_string(kCensusNames) +
                                           " looked at, the host's own left out)");
    c.summary("in use: " + held + "; after Release nothing of the plug-in's is alive (names 1 to " +
              std::to_string(kCensusNames) + ")");
}

// Each call's effect on the host's state, once with the host's blending
// off and once on: a plug-in that turns blending on (or leaves its own
// factors) only shows it against a host that had it the other way.
void checkStateAfterFrame(CheckContext& c) {
    for (const bool blending : {false, true}) {
        Harness h(c);
        TransitionPtr plugin = h.openAndStart(32, 32);
        if (plugin == nullptr)
            return;
        const std::string state =
            std::string(" (the host's blending ") + (blending ? "on" : "off") + ")";
        h.host().blend = blending;
        resetHostState();
        h.host().beginFrame();
        const GlState host = readState(h.host());
        (void)h.init(plugin.get());
        compareState(c, host, readState(h.host()), "OnDeviceInit" + state);
        for (float position : {0.0f, 0.25f, 0.5f, 1.0f, 0.75f, 0.0f}) {
            (void)h.drawChecked(plugin.get(), position);
            const GlState now = readState(h.host());
            const std::string after = "OnDraw(" + describe(position) + ")" + state;
            // A host that binds its textures without choosing the unit first
            // would bind them on the wrong one.
            if (now.activeTexture != host.activeTexture)
                c.warn(after + " left texture unit " +
                       std::to_string(now.activeTexture - GL_TEXTURE0) +
                       " active where the host had unit " +
                       std::to_string(host.activeTexture - GL_TEXTURE0));
            compareState(c, host, now, after);
        }
        (void)h.close(plugin.get());
        compareState(c, host, readState(h.host()), "OnDeviceClose" + state);
    }
    c.summary("with the host's blending off and on: no program current; pixel store, scissor, "
              "depth, stencil, masks, blending with its factors and equations, polygon mode, "
              "matrices with their mode and stacks, each unit's binding, texture matrix and "
              "environment, the current colour, framebuffers, viewport, context and surfaces "
              "and the deck textures as the host set them");
}

// The state a host may leave behind when it calls the plug-in, beyond what
// the plug-in must restore anyway.
struct Leftovers {
    GLint program = 0;
    // Holds the enum, not the unit number: unit 3 is GL_TEXTURE0 + 3, which is why the messages
    // subtract GL_TEXTURE0 before printing.
    GLint activeTexture = 0;
    GLfloat colour[4] = {};
    Blending blending;
    // Sampler names by unit, for units 0 to 3. A name of 0 means that no sampler is bound and the
    // texture's own filter and wrap settings apply.
    GLint samplers[4] = {};
    // Column by column, as OpenGL returns it: the scale of 0.5 in x and y shows as 0.5 in elements
    // 0 and 5, with 1 in elements 10 and 15.
    GLfloat textureMatrix[16] = {}; // unit 0's
};

// Sampler bindings and texture matrices belong to a unit, so the units are made active in turn to
// read them. The active unit is saved before the loop and put back after it; otherwise the reading
// itself would leave unit 3 active and alter the state being checked.
Leftovers readLeftovers() {
    Leftovers s;
    s.program = currentProgram();
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.activeTexture);
    glGetFloatv(GL_CURRENT_COLOR, s.colour);
    s.blending = Blending::read();
    for (int unit = 0; unit < 4; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_SAMPLER_BINDING, &s.samplers[unit]);
        if (unit == 0)
            glGetFloatv(GL_TEXTURE_MATRIX, s.textureMatrix);
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    // Clears errors raised by the queries, so that they are not found later and put down to the
    // plug-in.
    drainGlErrors();
    return s;
}

// None stands for the default state of the reference run. It matches no branch of leftoverChanges,
// which then returns an empty string.
enum class Leftover { None, Program, TextureUnit, Colour, Blending, Sampler, TextureMatrix };

// What the call changed of the one leftover the host set, in words; ""
// when nothing. (What a plug-in changes of the default state is
// gl.state-after-frame's to report.)
std::string leftoverChanges(const Leftovers& before, const Leftovers& after, Leftover leftover) {
    // A list, because a sampler leftover can change on several units at once. With sampler 1
    // unbound on units 0 and 2 the result reads "sampler 0 on unit 0 where the host had 1; sampler
    // 0 on unit 2 where the host had 1".
    std::vector<std::string> changes;
    if (leftover == Leftover::Program && after.program != before.program)
        changes.push_back("program " + std::to_string(after.program) +
                          " current where the host had " + std::to_string(before.program));
    if (leftover == Leftover::TextureUnit && after.activeTexture != before.activeTexture)
        changes.push_back("texture unit " + std::to_string(after.activeTexture - GL_TEXTURE0) +
                          " active where the host had unit " +
                          std::to_string(before.activeTexture - GL_TEXTURE0));
    // The comparison is bit for bit, with no tolerance. The components set by setLeftover (0.5,
    // 0.25, 1, 0.5) are exact in binary floating point.
    if (leftover == Leftover::Colour &&
        std::memcmp(after.colour, before.colour, sizeof after.colour) != 0) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "the current colour (%.2f, %.2f, %.2f, %.2f) where the host had (%.2f, %.2f, "
                      "%.2f, %.2f)",
                      after.colour[0], after.colour[1], after.colour[2], after.colour[3],
                      before.colour[0], before.colour[1], before.colour[2], before.colour[3]);
        changes.push_back(text);
    }
    if (leftover == Leftover::Blending && after.blending != before.blending)
        changes.push_back("the host's blending changed");
    for (int unit = 0; unit < 4; ++unit)
        if (leftover == Leftover::Sampler && after.samplers[unit] != before.samplers[unit])
            changes.push_back("sampler " + std::to_string(after.samplers[unit]) + " on unit " +
                              std::to_string(unit) + " where the host had " +
                              std::to_string(before.samplers[unit]));
    if (leftover == Leftover::TextureMatrix &&
        std::memcmp(after.textureMatrix, before.textureMatrix, sizeof after.textureMatrix) != 0)
        changes.push_back("unit 0's texture matrix changed");
    std::string text;
    for (const std::string& change : changes)
        text += (text.empty() ? "" : "; ") + change;
    return text;
}

// The host's own objects for its leftovers: a program and a sampler.
struct HostObjects {
    // Both names belong to the context that is current at construction, and the destructor needs
    // that context to be current again.
    GLuint program = 0;
    GLuint sampler = 0;

    HostObjects() {
        // There is no vertex shader: fixed-function vertex processing feeds this one. The output
        // is constant magenta, so anything drawn with this program still current is plain to see
        // in the picture.
        const char* source = "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }";
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        // The shader is attached, so this only marks it for deletion. It goes when the program is
        // deleted, and the destructor need not keep its name.
        glDeleteShader(shader);
        glGenSamplers(1, &sampler);
        // A bound sampler overrides the filter and wrap settings of the texture on its unit, so a
        // plug-in that relies on its textures' own settings samples differently under this one.
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
        drainGlErrors();
    }
    ~HostObjects() {
        glDeleteSamplers(1, &sampler);
        glDeleteProgram(program);
    }
    // A copy would delete the same two names a second time.
    HostObjects(const HostObjects&) = delete;
    HostObjects& operator=(const HostObjects&) = delete;
};

// The words in what appear in the warnings and also serve as the key of the case's figure in the
// details, so they must differ between cases or one figure would overwrite another.
struct LeftoverCase {
    Leftover leftover;
    const char* what;
};

const LeftoverCase kLeftovers[] = {
    {Leftover::Program, "a program of the host's current"},
    {Leftover::TextureUnit, "texture unit 3 active"},
    {Leftover::Colour, "a current colour of (0.5, 0.25, 1, 0.5)"},
    {Leftover::Blending, "blending on"},
    {Leftover::Sampler, "a nearest-filtering, repeating sampler bound on units 0 to 3"},
    {Leftover::TextureMatrix, "a texture matrix (scale 0.5) on unit 0"},
};

// Puts the host's state to the default, then sets the one leftover.
void setLeftover(Host& host, const HostObjects& objects, Leftover leftover) {
    resetHostState();
    host.blend = leftover == Leftover::Blending;
    glUseProgram(leftover == Leftover::Program ? objects.program : 0);
    for (int unit = 3; unit >= 0; --unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindSampler(static_cast<GLuint>(unit),
                      leftover == Leftover::Sampler ? objects.sampler : 0);
    }
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    if (leftover == Leftover::TextureMatrix)
        glScalef(0.5f, 0.5f, 1.0f);
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(leftover == Leftover::TextureUnit ? GL_TEXTURE3 : GL_TEXTURE0);
    if (leftover == Leftover::Colour)
        glColor4f(0.5f, 0.25f, 1.0f, 0.5f);
    else
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    drainGlErrors();
}

void checkHostState(CheckContext& c) {
    const int width = 48;
    const int height = 32;
    Harness h(c);
    TransitionPtr plugin = h.openAndStart(width, height);
    if (plugin == nullptr)
        return;
    Host& host = h.host();
    const HostObjects objects;
    (void)h.init(plugin.get());
    // A rest frame (where the plug-in picks its move) and one in the move,
    // from the same seed each time, so that only the host's state differs.
    // The state is compared after the frame in the move: at rest the
    // plug-in hands the frame to the host's own RenderDeck.
    const float positions[] = {0.0f, 0.5f};
    auto frames = [&](Leftover leftover, const char* what) {
        std::vector<Image> shown;
        std::srand(c.options.seed);
        for (float position : positions) {
            setLeftover(host, objects, leftover);
            host.beginFrame();
            const Leftovers before = readLeftovers();
            (void)h.drawChecked(plugin.get(), position);
            const std::string changed = position == 0.0f
                                            ? std::string()
                                            : leftoverChanges(before, readLeftovers(), leftover);
            if (!changed.empty())
                c.warn(std::string("with ") + what + ", OnDraw(" + describe(position) + ") left " +
                       changed);
            shown.push_back(host.readFrame());
        }
        return shown;
    };
    // The pictures from the default state, with the host's blending off and
    // on: a host that blends shows a different picture of the same calls,
    // so blending on is compared with blending on (and its own case checks
    // that the plug-in keeps it).
    const std::vector<Image> reference = frames(Leftover::None, "the default state");
    const std::vector<Image> blendedReference = frames(Leftover::Blending, "blending on");
    nlohmann::ordered_json differing = nlohmann::ordered_json::object();
    int changedPictures = 0;
    for (const LeftoverCase& leftover : kLeftovers) {
        const std::vector<Image> shown = frames(leftover.leftover, leftover.what);
        const std::vector<Image>& expected =
            leftover.leftover == Leftover::Blending ? blendedReference : reference;
        size_t worst = 0;
        float at = 0.0f;
        for (size_t i = 0; i < shown.size(); ++i) {
            const size_t count = differingPixels(shown[i], expected[i], 2);
            if (count > worst) {
                worst = count;
                at = positions[i];
            }
        }
        differing[leftover.what] = worst;
        if (worst > 0) {
            ++changedPictures;
            c.warn(std::string("with ") + leftover.what + " the frame at " + describe(at) +
                   " differs from the default state's (with the same blending) in " +
                   std::to_string(worst) + " of " + std::to_string(width * height) + " pixels");
        }
    }
    setLeftover(host, objects, Leftover::None);
    (void)h.close(plugin.get());
    c.details = {{"differingPixels", differing}};
    c.summary(std::to_string(std::size(kLeftovers)) +
              " leftovers of a host (a program, texture unit 3, a colour, blending, a sampler, a "
              "texture matrix): the same picture as from the default state, the host's state kept");
}

// The objects a host makes in its new context before it calls OnDeviceInit
// again: names that a plug-in holding names from the old context may hit.
struct HostNames {
    GLuint textures[8] = {};
    GLuint buffers[4] = {};
    GLuint programs[4] = {};
    GLuint framebuffers[2] = {};
    GLuint renderbuffers[2] = {};

    HostNames() {
        glGenTextures(8, textures);
        // Generating a name only reserves it. The object comes into being when the name is first
        // bound, so each one is bound here, and likewise the buffers, framebuffers and
        // renderbuffers below.
        for (GLuint texture : textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            const unsigned char white[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenBuffers(4, buffers);
        for (GLuint buffer : buffers) {
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        for (GLuint& program : programs)
            program = glCreateProgram();
        glGenFramebuffers(2, framebuffers);
        glGenRenderbuffers(2, renderbuffers);
        for (int i = 0; i < 2; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[i]);
        }
        // Zero is bound again after each kind, so the new context is handed over with none of
        // these objects bound.
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        drainGlErrors();
    }
};

void checkNewContext(CheckContext& c) {
    Harness h(c);
    TransitionPtr plugin = h.openStartAndInit(32, 32);
    if (plugin == nullptr)
        return;
    for (float position : {0.0f, 0.5f})
        (void)h.drawChecked(plugin.get(), position);
    // The host drops its context without OnDeviceClose and makes a new one.
    std::string error;
    if (!h.remakeContext(error)) {
        c.fail("setup: a second context: " + error);
        (void)plugin.release(); // its objects went with the old context
        return;
    }
    // The remade context needs the plug-in connected to the host again before OnDeviceInit is
    // called.
    h.host().connect(plugin.get(), h.module().bundle());
    const HostNames hostNames;
    // Must come after hostNames and before init, so that the host's objects are in the count and
    // those made by this init are not.
    const GlObjects before = liveObjects();
    (void)h.init(plugin.get());
    // The later set is passed first, which turns the question round: the result is what was alive
    // before and is missing now. If names 1 to 8 were alive and 1 to 5 and 7 to 9 are now, it
    // holds only 6; the new 9 is ignored.
    const GlObjects died = addedGlObjects(liveObjects(), before);
    if (died.count() > 0)
        c.warn("OnDeviceInit in a new context deleted " + describeGlObjects(died) +
               " of the host's: names the plug-in held from the old context");
    c.details = {{"hostObjectsDeleted", died.count()}};
    int drawn = 0;
    // Only S_OK counts as drawn. A declined frame is accepted here, and the check fails only if
    // all five were declined.
    for (float position : {0.0f, 0.5f, 1.0f, 0.5f, 0.0f})
        drawn += h.drawChecked(plugin.get(), position) == S_OK ? 1 : 0;
    if (drawn == 0)
        c.fail("no frame was drawn in the new context");
    (void)h.close(plugin.get());
    c.summary("OnDeviceInit again in a new context without OnDeviceClose: the host's own "
              "objects there kept, frames drawn without error");
}

} // namespace

const std::vector<Check>& glChecks() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<Check> checks = {
        {"gl.objects-after-release", "no OpenGL object left after Release", 1,
         checkObjectsAfterRelease},
        {"gl.state-after-frame", "the host's OpenGL state after each call", 1,
         checkStateAfterFrame},
        {"gl.host-state", "the picture and the state with a host's leftover state", 2,
         checkHostState},
        {"gl.new-context", "OnDeviceInit in a new context without OnDeviceClose", 2,
         checkNewContext},
    };
    return checks;
}

} // namespace mixhost
