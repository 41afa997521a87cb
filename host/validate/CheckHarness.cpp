/*
 * Makes plug-in calls for the checks and finds what they left behind: changed process settings,
 * OpenGL errors, live objects and altered state. Harness opens the session, gives a host two test
 * cards and takes a census of live objects, which later counts are held against; open must succeed
 * before its other methods are used. What goes wrong is recorded in the CheckContext, so most
 * methods return the plug-in's own answer and leave the judging to it. Separately, readState takes
 * a snapshot of the OpenGL state, and compareState sets two of them side by side, entry by entry.
 */
#include "validate/CheckHarness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include "base/LeanWindows.h"
#else
#include <EGL/egl.h>
#endif

#include "base/ProcessEnd.h"
#include "base/Report.h"
#include "picture/TestCards.h"

namespace mixhost {

void setCallTrace(char* buffer, size_t size) {
    setPluginCallBuffer(buffer, size);
}

std::string lastCall() {
    return pluginCallUnderWay();
}

void noteCall(const std::string& what) {
    notePluginCall(what);
}

std::string describe(float position) {
    // Answered here because to_chars may write a NaN with its sign, as "-nan".
    if (std::isnan(position))
        return "nan";
    // -0 equals 0 in a comparison, so only the sign bit tells them apart.
    if (position == 0.0f && std::signbit(position))
        return "-0";
    // The shortest text that reads back as the same float, whatever the
    // locale: "0.6", not "0.600000024".
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the two pointers. 32
    // characters are enough for the shortest form of every float, such as "-1.1754944e-38".
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, position);
    return std::string(text, written.ptr);
}

// The number comes first and is given even where no name is known: S_OK reads "0 (S_OK)", and a
// code that is not listed is the bare number.
std::string resultName(HRESULT result) {
    const char* name = result == S_OK                ? "S_OK"
                       : result == S_FALSE           ? "S_FALSE"
                       : result == E_NOTIMPL         ? "E_NOTIMPL"
                       : result == E_POINTER         ? "E_POINTER"
                       : result == E_OUTOFMEMORY     ? "E_OUTOFMEMORY"
                       : result == MIX_CLASS_REFUSED ? "refused"
                                                     : nullptr;
    const std::string number = std::to_string(result);
    return name != nullptr ? number + " (" + name + ")" : number;
}

std::string glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
        return "GL error " + std::to_string(error);
    }
}

// One glGetError call clears one error flag, and several may be set. The loop is bounded because
// without a usable context the call can go on returning an error for ever; after 64 tries it gives
// up.
void drainGlErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Drops the errors the listing may raise, and with them those already waiting. A caller that wants
// to blame an error on the plug-in must therefore run checkGlError before it counts objects.
GlObjects liveObjects() {
    GlObjects objects = liveGlObjects();
    drainGlErrors();
    return objects;
}

// True for text that is not empty, holds no control characters and ends within `limit` bytes, the
// zero included. With a limit of 4, "abc" passes, its zero being the fourth byte, while "abcd"
// fails without its fifth byte being read.
bool printable(const char* text, size_t limit) {
    if (text == nullptr)
        return false;
    for (size_t i = 0; i < limit; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and count
        // as control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0')
            return i > 0;
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return false;
}

namespace {

// "0x5581...", or "none" for null.
std::string pointerText(const void* p) {
    char text[32];
    // %p's form differs between C runtimes; this one is the same everywhere.
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return p == nullptr ? std::string("none") : std::string(text);
}

} // namespace

bool Harness::open(int width, int height) {
    std::string error;
    // The size is checked second because it needs the context that opening the session makes; when
    // opening fails, `gl` is not touched.
    if (!session_.open(context_.options.bundle, error) ||
        !checkPictureSize(*session_.gl, width, height, "output", error)) {
        context_.fail("setup: " + error);
        return false;
    }
    hostContext_ = currentGlContext();
    width_ = width;
    height_ = height;
    makeHost();
    // Taken after makeHost, so that the deck textures and whatever else the host holds belong to
    // the census and are not counted as the plug-in's.
    census_ = liveObjects();
    return true;
}

// Needs width_, height_ and a current context. It serves both open and remakeContext, so that a
// host on a new context starts with the same pictures as the first.
void Harness::makeHost() {
    session_.host.reset(new Host(width_, height_));
    // Frames are drawn as render and play draw them: with the host's
    // blending on. (The state checks try it off too.)
    host().blend = true;
    for (int deck = 1; deck <= 2; ++deck)
        host().deck(deck).setPicture(makeTestCard(deck, width_, height_));
    // Errors from the host's own uploads must not be found later and laid to the plug-in.
    drainGlErrors();
}

// Puts a new context and host in place of the old ones, while plug-in objects are the caller's
// concern. When no context can be made it returns false with neither host nor context left, so the
// harness cannot draw after that.
bool Harness::remakeContext(std::string& error) {
    // The host goes before its context, since the textures it holds can only be deleted while that
    // context lives.
    session_.host.reset();
    session_.gl.reset();
    session_.gl = GlContext::create(error);
    if (session_.gl == nullptr)
        return false;
    hostContext_ = currentGlContext();
    makeHost();
    return true;
}

// OnDeviceInit's result is dropped here; a check that judges it has to call init itself. Null
// comes back when no plug-in object could be made, and init is then not called.
TransitionPtr Harness::openStartAndInit(int width, int height) {
    TransitionPtr plugin = openAndStart(width, height);
    if (plugin != nullptr)
        (void)init(plugin.get());
    return plugin;
}

// The objects alive now that the census does not have. The host's own stay out of it as long as
// the host has made none since the census.
GlObjects Harness::pluginObjects() const {
    return addedGlObjects(census_, liveObjects());
}

void Harness::expectNoneAlive(const std::string& when, const std::string& note) {
    const GlObjects left = pluginObjects();
    if (left.count() > 0)
        context_.fail(when + ": " + describeGlObjects(left) + " still alive" + note);
}

TransitionPtr Harness::create() {
    HRESULT result = S_OK;
    // Noted before the call and emptied after it, so that if the process dies or hangs in between,
    // the note still names the call it was in.
    noteCall("the factory");
    // Lives until the function returns, so the time runs through the process check below as well.
    const TimedCall timed;
    TransitionPtr plugin(module().createTransition(&result));
    noteCall("");
    checkProcess("the factory");
    if (plugin == nullptr)
        context_.fail("the factory refused the interface's identifiers (it returned " +
                      resultName(result) + ")");
    return plugin;
}

// Makes the object and loads it in one step, so a problem with the process cannot be pinned on one
// of the two calls and is reported under both names. An object whose OnLoad returned something
// other than S_OK is a failure of the check but is still handed back; only a refusal by the
// factory gives null.
TransitionPtr Harness::start() {
    // Errors from before the call would otherwise be reported as OnLoad's.
    drainGlErrors();
    noteCall("the factory or OnLoad");
    StartResults results;
    // Declared outside the block so that the timer ends with the call while the object lives on.
    TransitionPtr plugin;
    {
        const TimedCall timed;
        plugin = startTransition(module(), host(), &results);
    }
    noteCall("");
    // With no object there was no OnLoad to blame, so only the factory is named.
    checkProcess(plugin == nullptr ? "the factory" : "the factory or OnLoad");
    if (plugin == nullptr) {
        context_.fail("the factory refused the interface's identifiers (it returned " +
                      resultName(results.factory) + ")");
        return plugin;
    }
    checkGlError("OnLoad");
    if (results.load != S_OK)
        context_.fail("OnLoad returned " + resultName(results.load) + " where 0 was expected");
    return plugin;
}

// Compares the process as it is now with the state kept in process_. The changes are worked out
// before the restore, which would wipe them out.
void Harness::checkProcess(const std::string& what) {
    const std::vector<std::string> changes = ProcessState::read().changesFrom(process_);
    if (changes.empty())
        return;
    // Restored even when the changes are not reported, so that one call's change is not found
    // again after the next and blamed on that.
    process_.restore();
    if (watchProcess)
        for (const std::string& change : changes)
            context_.fail(what + " left " + change);
}

void Harness::checkGlError(const std::string& what) {
    // Another context (or none) left current sends the host's calls, and
    // the error read here, elsewhere: named, and the host's made current
    // again for what follows.
    void* const current = currentGlContext();
    // `gl` is null after a remakeContext that failed; there is then no context of the host's to go
    // back to.
    if (session_.gl != nullptr && current != hostContext_) {
        context_.fail(what + " left the current context " + pointerText(current) +
                      " where the host had " + pointerText(hostContext_) +
                      " (the host's calls go to another context, or to none)");
        session_.gl->makeCurrent();
    }
    // Read once the host's context is current again, so it is that context's error. One error is
    // named and the others are dropped, which lets the next check start from none.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        context_.fail(glErrorName(error) + " after " + what);
    drainGlErrors();
}

HRESULT Harness::init(Plugin* plugin) {
    return call("OnDeviceInit", [&] { return plugin->OnDeviceInit(); });
}

HRESULT Harness::close(Plugin* plugin) {
    return call("OnDeviceClose", [&] { return plugin->OnDeviceClose(); });
}

// Draws one frame and returns the plug-in's answer without judging it; drawChecked does that. The
// host's beginFrame comes first and its errors are drained, so that an error found afterwards
// belongs to OnDraw.
HRESULT Harness::draw(Plugin* plugin, float position) {
    host().beginFrame();
    drainGlErrors();
    const std::string what = "OnDraw(" + describe(position) + ")";
    const HRESULT result = call(what, [&] { return plugin->OnDraw(position); });
    // The host sets none of these for its frames: one left on hides or cuts
    // every frame after it, which a failure of the pictures should name.
    for (const auto& [state, name] :
         {std::pair<GLenum, const char*>{GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
          {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
          {GL_STENCIL_TEST, "GL_STENCIL_TEST"}})
        if (glIsEnabled(state) == GL_TRUE)
            context_.hint("the plug-in left " + std::string(name) + " on after " + what +
                          ", which cuts the host's next frames (see gl.state-after-frame)");
    return result;
}

HRESULT Harness::drawChecked(Plugin* plugin, float position) {
    const HRESULT result = draw(plugin, position);
    // S_FALSE is as good an answer as S_OK here, so only other values are recorded as a failure.
    // The result is returned either way.
    if (result != S_OK && result != S_FALSE)
        context_.fail("OnDraw(" + describe(position) + ") returned " + resultName(result) +
                      " where 0 or 1 was expected");
    return result;
}

// Needs a plug-in that is not null, since Release is called on it without a test. Afterwards the
// caller's pointer is empty, whatever Release answered.
HRESULT Harness::release(TransitionPtr& plugin) {
    // Ownership is taken away first: left in the smart pointer, the object would be released a
    // second time when that goes out of scope.
    Plugin* object = plugin.release();
    return call("Release", [&] { return object->Release(); });
}

GLint currentProgram() {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return program;
}

// Reads the switch and the colour factors alone; readState covers the alpha factors and the
// equations too.
Blending Blending::read() {
    Blending b;
    b.enabled = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &b.source);
    glGetIntegerv(GL_BLEND_DST_RGB, &b.destination);
    return b;
}

// The table behind the plain part of a snapshot. Each row gives a name, the value to ask for, how
// many integers the answer has, whether a change is a failure or only a warning, and what the
// change does to a host. A count of 0 marks a switch, read with glIsEnabled. Any other count must
// match what OpenGL writes, because readState sizes its buffer by it: GL_SCISSOR_BOX with 1 in
// place of 4 would write past the end.
const std::vector<StateItem>& stateItems() {
    static const char* const kUploads = "garbles the pictures the host uploads";
    static const char* const kReadBack = "garbles the frames the host reads back";
    static const char* const kDraws = "hides or cuts the host's drawing";
    static const char* const kArrays = "a host's array draws would read memory that is gone";
    // Built once and never reordered, since a snapshot holds values without names and compareState
    // finds the row by its index. Colours and depth ranges read as integers are scaled by OpenGL,
    // so 1.0 shows in a message as 2147483647.
    static const std::vector<StateItem> items = {
        {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, 1, true, kUploads},
        {"GL_UNPACK_ROW_LENGTH", GL_UNPACK_ROW_LENGTH, 1, true, kUploads},
        {"GL_UNPACK_SKIP_ROWS", GL_UNPACK_SKIP_ROWS, 1, true, kUploads},
        {"GL_UNPACK_SKIP_PIXELS", GL_UNPACK_SKIP_PIXELS, 1, true, kUploads},
        {"GL_UNPACK_IMAGE_HEIGHT", GL_UNPACK_IMAGE_HEIGHT, 1, true, kUploads},
        {"GL_UNPACK_SWAP_BYTES", GL_UNPACK_SWAP_BYTES, 1, true, kUploads},
        {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, 1, true, kUploads},
        {"GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT, 1, true, kReadBack},
        {"GL_PACK_ROW_LENGTH", GL_PACK_ROW_LENGTH, 1, true, kReadBack},
        {"GL_PACK_SKIP_ROWS", GL_PACK_SKIP_ROWS, 1, true, kReadBack},
        {"GL_PACK_SKIP_PIXELS", GL_PACK_SKIP_PIXELS, 1, true, kReadBack},
        {"GL_PACK_IMAGE_HEIGHT", GL_PACK_IMAGE_HEIGHT, 1, true, kReadBack},
        {"GL_PACK_SWAP_BYTES", GL_PACK_SWAP_BYTES, 1, true, kReadBack},
        {"GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, 1, true, kReadBack},
        {"GL_SCISSOR_TEST", GL_SCISSOR_TEST, 0, true, kDraws},
        {"GL_DEPTH_TEST", GL_DEPTH_TEST, 0, true, kDraws},
        {"GL_STENCIL_TEST", GL_STENCIL_TEST, 0, true, kDraws},
        {"GL_CULL_FACE", GL_CULL_FACE, 0, true, kDraws},
        {"GL_ALPHA_TEST", GL_ALPHA_TEST, 0, true, kDraws},
        {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP, 0, true, kDraws},
        {"GL_COLOR_WRITEMASK", GL_COLOR_WRITEMASK, 4, true, kDraws},
        {"GL_SCISSOR_BOX", GL_SCISSOR_BOX, 4, false, "matters once the scissor test is on"},
        {"GL_DEPTH_WRITEMASK", GL_DEPTH_WRITEMASK, 1, false, "matters once depth is tested"},
        {"GL_DEPTH_FUNC", GL_DEPTH_FUNC, 1, false, "matters once depth is tested"},
        {"GL_STENCIL_WRITEMASK", GL_STENCIL_WRITEMASK, 1, false, "matters once stencil is tested"},
        {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, 1, false,
         "a host drawing from client arrays would read the buffer instead"},
        {"GL_ELEMENT_ARRAY_BUFFER_BINDING", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, false,
         "a host drawing from client arrays would read the buffer instead"},
        {"GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, 1, false,
         "a host's vertex arrays would be another's"},
        {"GL_RENDERBUFFER_BINDING", GL_RENDERBUFFER_BINDING, 1, false,
         "a host's renderbuffer calls would change another's"},
        // Fixed-function switches that change every later draw of the host.
        {"GL_LIGHTING", GL_LIGHTING, 0, true, kDraws},
        {"GL_FOG", GL_FOG, 0, true, kDraws},
        {"GL_COLOR_MATERIAL", GL_COLOR_MATERIAL, 0, true, kDraws},
        {"GL_POLYGON_STIPPLE", GL_POLYGON_STIPPLE, 0, true, kDraws},
        {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL, 0, false,
         "matters once depth is tested"},
        {"GL_RASTERIZER_DISCARD", GL_RASTERIZER_DISCARD, 0, true, kDraws},
        {"GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB, 0, true,
         "changes the colours the host writes"},
        {"GL_SAMPLE_ALPHA_TO_COVERAGE", GL_SAMPLE_ALPHA_TO_COVERAGE, 0, false,
         "matters on a multisampled output"},
        {"GL_CLIP_PLANE0", GL_CLIP_PLANE0, 0, true, kDraws},
        {"GL_SHADE_MODEL", GL_SHADE_MODEL, 1, true, "changes the host's vertex colours"},
        {"GL_DRAW_BUFFER", GL_DRAW_BUFFER, 1, true, "the host's frames go to another buffer"},
        {"GL_READ_BUFFER", GL_READ_BUFFER, 1, true, kReadBack},
        {"GL_BLEND_COLOR", GL_BLEND_COLOR, 4, false,
         "matters to a host that blends with the constant colour"},
        {"GL_DEPTH_RANGE", GL_DEPTH_RANGE, 2, false, "matters once depth is tested"},
        {"GL_FRONT_FACE", GL_FRONT_FACE, 1, false, "matters once faces are culled"},
        {"GL_CULL_FACE_MODE", GL_CULL_FACE_MODE, 1, false, "matters once faces are culled"},
        {"GL_LINE_WIDTH", GL_LINE_WIDTH, 1, false, "changes the host's lines"},
        {"GL_POINT_SIZE", GL_POINT_SIZE, 1, false, "changes the host's points"},
        {"GL_PRIMITIVE_RESTART", GL_PRIMITIVE_RESTART, 0, false,
         "cuts a host's indexed drawing at the restart index"},
        // Client arrays left on make a host's array draw read stale memory.
        {"GL_VERTEX_ARRAY", GL_VERTEX_ARRAY, 0, true, kArrays},
        {"GL_COLOR_ARRAY", GL_COLOR_ARRAY, 0, true, kArrays},
        {"GL_TEXTURE_COORD_ARRAY", GL_TEXTURE_COORD_ARRAY, 0, true, kArrays},
        {"GL_NORMAL_ARRAY", GL_NORMAL_ARRAY, 0, true, kArrays},
        {"GL_CLIENT_ACTIVE_TEXTURE", GL_CLIENT_ACTIVE_TEXTURE, 1, false,
         "a host's texture coordinate arrays would go to another unit"},
        {"GL_UNIFORM_BUFFER_BINDING", GL_UNIFORM_BUFFER_BINDING, 1, false,
         "a host's uniform buffer calls would change another's"},
        {"GL_TEXTURE_BUFFER_BINDING", GL_TEXTURE_BUFFER_BINDING, 1, false,
         "a host's texture buffer calls would change another's"},
        {"GL_COPY_READ_BUFFER_BINDING", GL_COPY_READ_BUFFER_BINDING, 1, false,
         "a host's buffer copies would read another buffer"},
        {"GL_COPY_WRITE_BUFFER_BINDING", GL_COPY_WRITE_BUFFER_BINDING, 1, false,
         "a host's buffer copies would write another buffer"},
    };
    return items;
}

// Different OpenGL names can share a number, and the first match wins: 0 reads "GL_ZERO" whatever
// was asked. The list therefore suits the queries readState makes, not every value. A number
// without an entry is printed as it is, as 32770 is for GL_ONE_MINUS_CONSTANT_COLOR.
std::string glEnumName(GLint value) {
    static const std::pair<GLint, const char*> names[] = {
        {GL_ZERO, "GL_ZERO"},
        {GL_ONE, "GL_ONE"},
        {GL_SRC_COLOR, "GL_SRC_COLOR"},
        {GL_ONE_MINUS_SRC_COLOR, "GL_ONE_MINUS_SRC_COLOR"},
        {GL_SRC_ALPHA, "GL_SRC_ALPHA"},
        {GL_ONE_MINUS_SRC_ALPHA, "GL_ONE_MINUS_SRC_ALPHA"},
        {GL_DST_ALPHA, "GL_DST_ALPHA"},
        {GL_ONE_MINUS_DST_ALPHA, "GL_ONE_MINUS_DST_ALPHA"},
        {GL_DST_COLOR, "GL_DST_COLOR"},
        {GL_ONE_MINUS_DST_COLOR, "GL_ONE_MINUS_DST_COLOR"},
        {GL_SRC_ALPHA_SATURATE, "GL_SRC_ALPHA_SATURATE"},
        {GL_CONSTANT_COLOR, "GL_CONSTANT_COLOR"},
        {GL_CONSTANT_ALPHA, "GL_CONSTANT_ALPHA"},
        {GL_FUNC_ADD, "GL_FUNC_ADD"},
        {GL_FUNC_SUBTRACT, "GL_FUNC_SUBTRACT"},
        {GL_FUNC_REVERSE_SUBTRACT, "GL_FUNC_REVERSE_SUBTRACT"},
        {GL_MIN, "GL_MIN"},
        {GL_MAX, "GL_MAX"},
        {GL_POINT, "GL_POINT"},
        {GL_LINE, "GL_LINE"},
        {GL_FILL, "GL_FILL"},
        {GL_MODELVIEW, "GL_MODELVIEW"},
        {GL_PROJECTION, "GL_PROJECTION"},
        {GL_TEXTURE, "GL_TEXTURE"},
        {GL_COLOR, "GL_COLOR"},
        {GL_MODULATE, "GL_MODULATE"},
        {GL_REPLACE, "GL_REPLACE"},
        {GL_DECAL, "GL_DECAL"},
        {GL_BLEND, "GL_BLEND"},
        {GL_ADD, "GL_ADD"},
        {GL_COMBINE, "GL_COMBINE"},
    };
    for (const auto& [number, name] : names)
        if (number == value)
            return name;
    return std::to_string(value);
}

namespace {

// The shortest texts that read back as the same floats: "0.2, 1".
std::string numbers(const GLfloat* values, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char number[32];
        const std::to_chars_result written =
            std::to_chars(number, number + sizeof number, values[i]);
        text += (i == 0 ? "" : ", ") + std::string(number, written.ptr);
    }
    return text;
}

// `m` must hold 16 floats, in OpenGL's order by columns: a shift of 0.5 along x puts 0.5 in the
// thirteenth place. The bytes are compared, so a matrix with a -0 in it is written out in full and
// not called identity.
std::string matrixText(const GLfloat* m) {
    static const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (std::memcmp(m, identity, sizeof identity) == 0)
        return "identity";
    return "(" + numbers(m, 16) + ")";
}

const char* const kHostDraws = "changes what the host draws next";

} // namespace

// Takes the snapshot for compareState. The facts are paired by index, so each run has to add the
// same facts in the same order: a setting that is off still gets its entry, with "off" as the
// value. Waiting OpenGL errors are dropped on the way, so checkGlError must come first if they
// matter. The active unit and the binding borrowed for the deck textures are put back.
GlState readState(Host& host) {
    GlState s;
    for (const StateItem& item : stateItems()) {
        // A switch has a count of 0 but still needs a place for its answer, hence at least 1.
        std::vector<GLint> values(static_cast<size_t>(std::max(1, item.count)), 0);
        if (item.count == 0)
            values[0] = glIsEnabled(item.what);
        else
            glGetIntegerv(item.what, values.data());
        s.items.push_back(values);
    }
    std::vector<StateFact>& f = s.facts;
    auto fact = [&f](const std::string& name, const std::string& value, bool harmful,
                     const char* effect) {
        f.push_back(StateFact{name, value, harmful, effect});
    };
    // The context first: without it every other answer is wrong.
    fact("the current context", pointerText(currentGlContext()), true,
         "the host's calls go to another context, or to none");
#if defined(_WIN32)
    fact("the device context", pointerText(wglGetCurrentDC()), true,
         "the host's frames go to another window's device context");
#else
    fact("the draw surface", pointerText(eglGetCurrentSurface(EGL_DRAW)), true,
         "the host's frames go to another surface");
    fact("the read surface", pointerText(eglGetCurrentSurface(EGL_READ)), true,
         "the host reads from another surface");
#endif
    auto integer = [](GLenum what) {
        GLint value = 0;
        glGetIntegerv(what, &value);
        return value;
    };

    // Blending: the factors and equations matter to a host that blends.
    const bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
    fact("blending", blending ? "on" : "off", true, kHostDraws);
    const char* const kOnceBlending = "a host that turns blending on would blend with them";
    // Changed factors do harm only while blending is on. compareState goes by the earlier
    // snapshot's flag: if the host had blending off, new factors are a warning, and a plug-in that
    // also turned it on fails through the "blending" fact.
    fact("the blend factors",
         glEnumName(integer(GL_BLEND_SRC_RGB)) + ", " + glEnumName(integer(GL_BLEND_DST_RGB)),
         blending, blending ? kHostDraws : kOnceBlending);
    fact("the alpha blend factors",
         glEnumName(integer(GL_BLEND_SRC_ALPHA)) + ", " + glEnumName(integer(GL_BLEND_DST_ALPHA)),
         blending, blending ? kHostDraws : kOnceBlending);
    fact("the blend equation", glEnumName(integer(GL_BLEND_EQUATION_RGB)), blending,
         blending ? kHostDraws : kOnceBlending);
    fact("the alpha blend equation", glEnumName(integer(GL_BLEND_EQUATION_ALPHA)), blending,
         blending ? kHostDraws : kOnceBlending);
    // A compatibility context answers with two values, front and back, so there must be room for
    // both.
    GLint polygon[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    fact("the polygon mode", glEnumName(polygon[0]) + ", " + glEnumName(polygon[1]), true,
         kHostDraws);

    // Matrices: the mode, the stacks' depths and the host's pixel matrices.
    fact("the matrix mode", glEnumName(integer(GL_MATRIX_MODE)), true,
         "the host's next matrix calls would change another matrix");
    fact("the modelview stack depth", std::to_string(integer(GL_MODELVIEW_STACK_DEPTH)), true,
         "each frame fills the stack until it overflows");
    fact("the projection stack depth", std::to_string(integer(GL_PROJECTION_STACK_DEPTH)), true,
         "each frame fills the stack until it overflows");
    GLfloat matrix[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    fact("the modelview matrix", matrixText(matrix), true, kHostDraws);
    glGetFloatv(GL_PROJECTION_MATRIX, matrix);
    fact("the projection matrix", matrixText(matrix), true, kHostDraws);

    // Each unit: its binding, fixed-function texturing, texture matrix and
    // environment.
    s.activeTexture = integer(GL_ACTIVE_TEXTURE);
    for (int unit = 0; unit < kStateUnits; ++unit) {
        // The bindings, switches, texture matrix, stack depth and environment read below all
        // answer for the active unit, so it has to be set before any of them.
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.unitTexture[unit]);
        s.unitTexturing[unit] = glIsEnabled(GL_TEXTURE_2D);
        const std::string on = " of texture unit " + std::to_string(unit);
        glGetFloatv(GL_TEXTURE_MATRIX, matrix);
        fact("the texture matrix" + on, matrixText(matrix), true,
             "moves the pictures the host draws with it");
        fact("the texture stack depth" + on, std::to_string(integer(GL_TEXTURE_STACK_DEPTH)), true,
             "each frame fills the stack until it overflows");
        // Starts at OpenGL's default, which stands if the query fails and writes nothing.
        GLint environment = GL_MODULATE;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
        fact("the texture environment" + on, glEnumName(environment), true,
             "changes how the host's textures meet its colours");
        // The other targets win over 2D where they are on; generated
        // coordinates replace the host's.
        std::string targets;
        for (const auto& [target, name] : {std::pair<GLenum, const char*>{GL_TEXTURE_1D, "1D"},
                                           {GL_TEXTURE_3D, "3D"},
                                           {GL_TEXTURE_CUBE_MAP, "cube map"},
                                           {GL_TEXTURE_GEN_S, "generated S"},
                                           {GL_TEXTURE_GEN_T, "generated T"}})
            if (glIsEnabled(target) == GL_TRUE)
                targets += (targets.empty() ? "" : ", ") + std::string(name);
        // The targets that are on are joined into one text: 3D with generated S gives "3D,
        // generated S". A change in any of them thus shows as one fact.
        fact("the other texturing" + on, targets.empty() ? "off" : targets, true,
             "replaces the host's 2D texturing");
    }
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    drainGlErrors();
    // Not harmful: a changed colour is a warning, as it touches only draws that set none.
    GLfloat colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    fact("the current colour", "(" + numbers(colour, 4) + ")", false,
         "tints what a host draws without a colour of its own");

    // Kept as a number and not as a fact, because compareState holds it against 0 and not against
    // the host's earlier value.
    s.program = currentProgram();
    fact("the draw framebuffer", std::to_string(integer(GL_DRAW_FRAMEBUFFER_BINDING)), true,
         "the host's next frames go elsewhere");
    fact("the read framebuffer", std::to_string(integer(GL_READ_FRAMEBUFFER_BINDING)), true,
         "the host reads its frames from elsewhere");
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    fact("the viewport",
         std::to_string(viewport[0]) + ", " + std::to_string(viewport[1]) + ", " +
             std::to_string(viewport[2]) + ", " + std::to_string(viewport[3]),
         true, "cuts or moves the host's frames");

    // The deck textures' own parameters, read on a spare unit and put back.
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE7);
    // What the unit had bound is remembered, as the deck textures take its place for a while.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (int deck = 1; deck <= 2; ++deck) {
        const GLuint texture = host.deck(deck).texture();
        // Asked before the bind: in a compatibility context, binding a deleted name makes a new
        // texture under it, and the deck would then look alive.
        s.deckAlive[deck - 1] = glIsTexture(texture) == GL_TRUE;
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLenum names[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                 GL_TEXTURE_WRAP_T};
        for (int i = 0; i < 4; ++i)
            glGetTexParameteriv(GL_TEXTURE_2D, names[i], &s.deckParameters[deck - 1][i]);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(s.activeTexture));
    drainGlErrors();
    return s;
}

namespace {

// A count of 0 gives "on" or "off" from the first value; four values of a colour mask give
// "1,1,1,0". The list must not be empty.
std::string values(const std::vector<GLint>& list, int count) {
    if (count == 0)
        return list[0] != 0 ? "on" : "off";
    std::string text;
    for (const GLint value : list)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

} // namespace

// `host` is the snapshot from before the call and `now` the one from after it; `after` names the
// call and begins most messages, as in "OnDraw(0.5) left blending on where the host had off
// (changes what the host draws next)". Harmful differences fail the check and the others warn. The
// context keeps the first failure as the reason, so the facts go first, led by the current
// context, whose loss would explain everything that follows.
void compareState(CheckContext& c, const GlState& host, const GlState& now,
                  const std::string& after) {
    // The facts are compared as the texts a reader will see, and only as far as both snapshots go.
    for (size_t i = 0; i < host.facts.size() && i < now.facts.size(); ++i) {
        const StateFact& before = host.facts[i];
        const StateFact& later = now.facts[i];
        if (before.value == later.value)
            continue;
        const std::string text = after + " left " + before.name + " " + later.value +
                                 " where the host had " + before.value + " (" + before.effect + ")";
        if (before.harmful)
            c.fail(text);
        else
            c.warn(text);
    }
    const std::vector<StateItem>& items = stateItems();
    // The same index picks the row of the table and the values in both snapshots.
    for (size_t i = 0; i < items.size() && i < now.items.size() && i < host.items.size(); ++i) {
        if (now.items[i] == host.items[i])
            continue;
        const StateItem& item = items[i];
        const std::string text = after + " left " + item.name + " " +
                                 values(now.items[i], item.count) + " where the host had " +
                                 values(host.items[i], item.count) + " (" + item.effect + ")";
        if (item.harmful)
            c.fail(text);
        else
            c.warn(text);
    }
    for (int unit = 0; unit < kStateUnits; ++unit) {
        const std::string name = "texture unit " + std::to_string(unit);
        // Texturing left on changes the next fixed-function draw at once, so it fails. A texture
        // merely left bound shows only when something samples that unit, so it warns.
        if (now.unitTexturing[unit] != host.unitTexturing[unit])
            c.fail(after + " left GL_TEXTURE_2D " + (now.unitTexturing[unit] ? "on" : "off") +
                   " on " + name + " where the host had it " +
                   (host.unitTexturing[unit] ? "on" : "off") +
                   " (textures the host's fixed-function drawing)");
        if (now.unitTexture[unit] != host.unitTexture[unit])
            c.warn(after + " left texture " + std::to_string(now.unitTexture[unit]) + " bound on " +
                   name + " where the host had " + std::to_string(host.unitTexture[unit]));
    }
    // Judged by itself: any program left current is a failure, even one the earlier snapshot had
    // as well.
    if (now.program != 0)
        c.fail("program " + std::to_string(now.program) + " left current after " + after);
    for (int deck = 0; deck < 2; ++deck) {
        // A deleted texture is reported as that alone. The parameters read for it say nothing
        // about the one the host had, so they are not compared.
        if (!now.deckAlive[deck])
            c.fail("deck " + std::to_string(deck + 1) + "'s texture was deleted by " + after);
        else if (std::memcmp(now.deckParameters[deck], host.deckParameters[deck],
                             sizeof now.deckParameters[deck]) != 0)
            c.fail("deck " + std::to_string(deck + 1) + "'s texture parameters changed by " +
                   after);
    }
}

// Puts the settings named here to OpenGL's defaults, for a host that is to start from known state.
// It does not undo everything readState looks at: framebuffers, viewport and the modelview and
// projection matrices stay as they are. Errors it raises, and those already waiting, are dropped
// at the end.
void resetHostState() {
    glUseProgram(0);
    // Counts down so that unit 0, the default, is the active one when the loop ends.
    for (int unit = kStateUnits - 1; unit >= 0; --unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        // A sampler object left on a unit overrides the filters and wrapping of whatever texture
        // is bound there.
        glBindSampler(static_cast<GLuint>(unit), 0);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }
    // The loop leaves the texture matrix selected; without this the host's next matrix calls would
    // change that one.
    glMatrixMode(GL_MODELVIEW);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    drainGlErrors();
}

} // namespace mixhost
